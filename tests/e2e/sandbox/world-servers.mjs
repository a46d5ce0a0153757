// Writes the world's engine configuration from the parameters the dev service handed out, so the
// servers answer exactly the links and endpoints the clients get.
//   node world-servers.mjs WORLD_JSON OUT_DIR [INTEROP_PLACE_CODE]
// OUT_DIR gets servers.json (the engine's), wireguard.nft (the world's UDP redirects, with the
// interop place's sent to upstream's daemon) and wg-interop.uapi (that daemon's configuration).
import { readFileSync, writeFileSync } from "node:fs";

const [worldFile, outDir, interopCode = ""] = process.argv.slice(2);
const world = JSON.parse(readFileSync(worldFile, "utf8"));
const write = (name, text) => writeFileSync(`${outDir}/${name}`, text, { mode: 0o600 });

// Every place's WireGuard is on UDP 443 of its own address, but an endpoint listens on a port of
// every address: each place's endpoint listens on a port of its own, and the world redirects the
// place's UDP 443 there. Its traffic then leaves from the place, as Hysteria2's and Reality's do.
const WG_INNER_PORT = 51820;
const INTEROP_PORT = 51900;

const inbounds = [];
const outbounds = [];
const rules = [];
for (const place of world.places) {
  const hy2 = `hysteria2-${place.code}`;
  const vless = `reality-${place.code}`;
  inbounds.push(
    {
      type: "hysteria2",
      tag: hy2,
      listen: place.hysteria2.server,
      listen_port: place.hysteria2.port,
      users: world.hysteria2.users,
      tls: {
        enabled: true,
        alpn: world.hysteria2.alpn,
        certificate_path: world.tls.certificate_path,
        key_path: world.tls.key_path,
      },
    },
    {
      type: "vless",
      tag: vless,
      listen: place.reality.server,
      listen_port: place.reality.port,
      users: world.reality.users,
      tls: {
        enabled: true,
        server_name: world.reality.server_name,
        reality: {
          enabled: true,
          handshake: world.reality.handshake,
          private_key: world.reality.private_key,
          short_id: world.reality.short_id,
          max_time_difference: "1m",
        },
      },
    },
  );
  // Traffic leaves from the place's own address: the world's hosts see the server, not the client.
  outbounds.push({
    type: "direct",
    tag: `out-${place.code}`,
    inet4_bind_address: place.ipv4,
  });
  rules.push({ inbound: [hy2, vless], outbound: `out-${place.code}` });
}

const config = {
  log: { level: "warn", timestamp: true },
  inbounds,
  outbounds,
  route: { rules },
};
const home = world.places.find((p) => p.code === "id") ?? world.places[0];
const wg = world.wireguard;
const interop = world.places.find((p) => p.code === interopCode);
if (interopCode && !interop) throw new Error(`no place ${interopCode} to serve from the interop daemon`);
config.endpoints = world.places.map((place, i) => ({
  type: "wireguard",
  tag: `wireguard-${place.code}`,
  system: false,
  mtu: wg.mtu,
  address: wg.address,
  private_key: wg.private_key,
  listen_port: WG_INNER_PORT + i,
  peers: wg.peers.map((p) => ({ public_key: p.public_key, allowed_ips: p.allowed_ips })),
}));
world.places.forEach((place) => rules.push({ inbound: [`wireguard-${place.code}`], outbound: `out-${place.code}` }));
config.route.final = `out-${home.code}`;
write("servers.json", `${JSON.stringify(config, null, 2)}\n`);

// The redirects, loaded again (the table flushed) when a place moves to the interop daemon. That
// daemon's tunnel ends in the world's kernel: what the client sends through it is delivered
// locally, so it takes the place's address on the way in, as the engine's outbound gives it.
const redirects = world.places.map((place, i) => {
  const port = place === interop ? INTEROP_PORT : WG_INNER_PORT + i;
  return `    ip daddr ${place.wireguard.server} udp dport ${place.wireguard.port} redirect to :${port}`;
});
const interopChain = interop
  ? `
  chain in {
    type nat hook input priority 100;
    iifname "wg-interop" snat to ${interop.ipv4}
  }`
  : "";
write(
  "wireguard.nft",
  `table ip kestrun_world
flush table ip kestrun_world
table ip kestrun_world {
  chain pre {
    type nat hook prerouting priority dstnat;
${redirects.join("\n")}
  }${interopChain}
}
`,
);

// The interop daemon's configuration, in its control protocol (keys in hex).
const hex = (b64) => Buffer.from(b64, "base64").toString("hex");
const peers = wg.peers.flatMap((p) => [`public_key=${hex(p.public_key)}`, ...p.allowed_ips.map((a) => `allowed_ip=${a}`)]);
write("wg-interop.uapi", ["set=1", `private_key=${hex(wg.private_key)}`, `listen_port=${INTEROP_PORT}`, ...peers, "", ""].join("\n"));
