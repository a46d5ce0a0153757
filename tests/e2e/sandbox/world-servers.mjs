// Writes the world's engine configuration from the parameters the dev service handed out, so the
// servers answer exactly the links and endpoints the clients get.
//   node world-servers.mjs WORLD_JSON WITH_WIREGUARD(0|1) OUT_JSON
import { readFileSync, writeFileSync } from "node:fs";

const [worldFile, withWireguard, outFile] = process.argv.slice(2);
const world = JSON.parse(readFileSync(worldFile, "utf8"));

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
if (withWireguard === "1") {
  const wg = world.wireguard;
  config.endpoints = [
    {
      type: "wireguard",
      tag: "wireguard",
      system: false,
      mtu: wg.mtu,
      address: wg.address,
      private_key: wg.private_key,
      listen_port: wg.listen_port,
      peers: wg.peers.map((p) => ({
        public_key: p.public_key,
        allowed_ips: p.allowed_ips,
      })),
    },
  ];
  rules.push({ inbound: ["wireguard"], outbound: `out-${home.code}` });
}
config.route.final = `out-${home.code}`;
writeFileSync(outFile, `${JSON.stringify(config, null, 2)}\n`, { mode: 0o600 });
