// What the benches share inside the sandbox: the helper's socket, one request per connection, and
// the world's tunnels as the helper's connect request carries them.
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const SOCKET = "/var/run/kestrun-helper.sock";

// One request line on a fresh connection; resolves with the parsed answer line.
export function request(line, timeoutMs = 30_000) {
  return new Promise((resolve, reject) => {
    const s = connect(SOCKET);
    let buf = "";
    s.setTimeout(timeoutMs, () => s.destroy(new Error(`no answer to ${line}`)));
    s.on("connect", () => s.write(`${line}\n`));
    s.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) {
        s.destroy();
        resolve(JSON.parse(buf.slice(0, buf.indexOf("\n"))));
      }
    });
    s.on("error", reject);
  });
}

// Waits (up to 5 s) until a just-started helper service answers.
export async function helperAnswering() {
  for (let i = 0; i < 100; i++) {
    try {
      await request('{"cmd":"status"}');
      return;
    } catch {
      await sleep(50);
    }
  }
}

export const readWorld = () =>
  JSON.parse(readFileSync("/run/kestrun-sandbox/world/world.json", "utf8"));

// The engine records for one place of the world, by engine name.
export function placeEngines(world, place) {
  const peer = world.wireguard.peers[0];
  return {
    wireguard: {
      engine: "wireguard",
      private_key: peer.private_key,
      address: peer.address,
      address6: peer.address6,
      server_public: world.wireguard.public_key,
      server: place.wireguard.server,
      port: place.wireguard.port,
    },
    hysteria2: {
      engine: "hysteria2",
      server: place.hysteria2.server,
      port: place.hysteria2.port,
      password: world.hysteria2.users[0].password,
      sni: place.hysteria2.sni,
    },
    reality: {
      engine: "reality",
      server: place.reality.server,
      port: place.reality.port,
      uuid: world.reality.users[0].uuid,
      flow: world.reality.users[0].flow,
      sni: place.reality.sni,
      fingerprint: "chrome",
      public_key: world.reality.public_key,
      short_id: world.reality.short_id[0],
    },
  };
}

export const connectLine = (engine) =>
  JSON.stringify({
    cmd: "connect",
    tunnel: { engine, allow_lan: true, kill_switch: false },
  });
