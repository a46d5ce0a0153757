// The world's plain web host, reached through the tunnel: it tells each client the address it is
// seen from and serves downloads of a chosen size.
//   node web-host.mjs HOST[,HOST...] PORT
//   GET /ip -> "ip=<address>\n";  GET /bytes/<n> -> n bytes (at most 4 GiB)
import { createServer } from "node:http";

const [host, port] = process.argv.slice(2);
const CHUNK = Buffer.alloc(1 << 16, 0x6b);
const MAX = 4 * 1024 ** 3;

const handler = (req, res) => {
  const path = new URL(req.url ?? "/", "http://web.invalid").pathname;
  const size = /^\/bytes\/(\d+)$/.exec(path);
  if (path === "/ip") {
    res.writeHead(200, { "Content-Type": "text/plain" });
    res.end(`ip=${req.socket.remoteAddress?.replace(/^::ffff:/, "")}\n`);
  } else if (size && Number(size[1]) <= MAX) {
    let left = Number(size[1]);
    res.writeHead(200, {
      "Content-Type": "application/octet-stream",
      "Content-Length": left,
    });
    const pump = () => {
      while (left > 0) {
        const chunk = left >= CHUNK.length ? CHUNK : CHUNK.subarray(0, left);
        left -= chunk.length;
        if (!res.write(chunk)) return void res.once("drain", pump);
      }
      res.end();
    };
    pump();
  } else {
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("not found\n");
  }
};
let waiting = host.split(",").length;
for (const h of host.split(",")) {
  const server = createServer(handler);
  server.on("clientError", (_err, socket) => socket.destroy());
  server.listen(Number(port), h, () => {
    if (--waiting === 0) console.log(`web-host: ready ${host} port ${port}`);
  });
}
process.on("SIGTERM", () => process.exit(0));
