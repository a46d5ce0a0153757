// The sandbox's name servers, on UDP and TCP port 53, each answering A queries with a marker address
// of its own so a test can tell which one answered a lookup:
//   node dns-server.mjs serve HOSTS_FILE LOG ROLE@LISTEN[,LISTEN...]=MARKER...
//     a server on each LISTEN address (an IPv6 one stands for every IPv6 address of the host):
//     every name's A record is the role's MARKER, but the places' names (from HOSTS_FILE, an
//     /etc/hosts) have their own addresses; one line per query in LOG:
//     "<role> <udp|tcp> <from> <name> <type>";
//   node dns-server.mjs stub LISTEN UPSTREAM UID
//     a local forwarder like systemd-resolved's stub: every query goes on to UPSTREAM from a
//     process under UID (and group UID), the way the real stub sends them under its own account.
// AAAA and other types get an empty answer. "dns-server: ready" on standard output once listening.
import { createSocket } from "node:dgram";
import { appendFileSync, readFileSync } from "node:fs";
import { createServer, connect } from "node:net";
import { isIPv6 } from "node:net";

const TTL = 5;
const A = 1;

function parseQuestion(msg) {
  if (msg.length < 12 || msg.readUInt16BE(4) !== 1) return null;
  const labels = [];
  let at = 12;
  while (at < msg.length && msg[at] !== 0) {
    const len = msg[at];
    if (len > 63 || at + 1 + len > msg.length) return null;
    labels.push(msg.subarray(at + 1, at + 1 + len).toString("latin1"));
    at += 1 + len;
  }
  if (at + 5 > msg.length) return null;
  return { name: labels.join(".").toLowerCase(), type: msg.readUInt16BE(at + 1), end: at + 5 };
}

function answer(msg, question, address) {
  const header = Buffer.alloc(12);
  msg.copy(header, 0, 0, 4);
  header[2] = 0x80 | (msg[2] & 0x01); // a response, RD as asked
  header[3] = 0x80; // RA, NOERROR
  header.writeUInt16BE(1, 4);
  const records = [];
  if (question.type === A && address) {
    const rr = Buffer.alloc(16);
    rr.writeUInt16BE(0xc00c, 0); // the question's name
    rr.writeUInt16BE(A, 2);
    rr.writeUInt16BE(1, 4);
    rr.writeUInt32BE(TTL, 6);
    rr.writeUInt16BE(4, 10);
    address.split(".").forEach((b, i) => (rr[12 + i] = Number(b)));
    records.push(rr);
  }
  header.writeUInt16BE(records.length, 6);
  return Buffer.concat([header, msg.subarray(12, question.end), ...records]);
}

// TCP carries each message after a two-byte length.
function framed(socket, onMessage) {
  let pending = Buffer.alloc(0);
  socket.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    while (pending.length >= 2 && pending.length >= 2 + pending.readUInt16BE(0)) {
      const msg = pending.subarray(2, 2 + pending.readUInt16BE(0));
      pending = pending.subarray(2 + msg.length);
      onMessage(msg, (reply) => {
        const len = Buffer.alloc(2);
        len.writeUInt16BE(reply.length);
        socket.write(Buffer.concat([len, reply]));
      });
    }
  });
  socket.on("error", () => socket.destroy());
}

// Binds UDP and TCP on host:53; `handle(msg, from, proto, reply)`.
function listen(host, handle, ready) {
  const v6 = isIPv6(host);
  const udp = createSocket({ type: v6 ? "udp6" : "udp4", ipv6Only: v6 });
  udp.on("message", (msg, rinfo) =>
    handle(msg, rinfo.address, "udp", (reply) => udp.send(reply, rinfo.port, rinfo.address)),
  );
  const tcp = createServer((socket) =>
    framed(socket, (msg, reply) => handle(msg, socket.remoteAddress, "tcp", reply)),
  );
  let waiting = 2;
  const done = () => --waiting === 0 && ready();
  udp.bind({ port: 53, address: host }, done);
  tcp.listen({ port: 53, host, ipv6Only: v6 }, done);
}

function places(hostsFile) {
  const out = new Map();
  for (const line of readFileSync(hostsFile, "utf8").split("\n")) {
    const [address, ...names] = line.trim().split(/\s+/);
    if (!address || address.startsWith("#") || isIPv6(address)) continue;
    for (const n of names) out.set(n.toLowerCase(), address);
  }
  return out;
}

function serve([hostsFile, log, ...entries]) {
  // Read once, at the start: a test may take a name out of the client's /etc/hosts afterwards.
  const known = places(hostsFile);
  const servers = entries.flatMap((entry) => {
    const [, role, hosts, marker] = /^(\w+)@([^=]+)=(.+)$/.exec(entry) ?? [];
    if (!role) throw new Error(`bad server ${entry}`);
    return hosts.split(",").map((host) => ({ host: isIPv6(host) ? "::" : host, marker, role }));
  });
  let waiting = servers.length;
  for (const { host, marker, role } of servers) {
    listen(
      host,
      (msg, from, proto, reply) => {
        const q = parseQuestion(msg);
        if (!q) return;
        appendFileSync(log, `${role} ${proto} ${from} ${q.name} ${q.type}\n`);
        reply(answer(msg, q, known.get(q.name) ?? marker));
      },
      () => --waiting === 0 && console.log("dns-server: ready"),
    );
  }
}

function stub([host, upstream, uid]) {
  const forward = (msg, _from, proto, reply) => {
    if (proto === "udp") {
      const out = createSocket(isIPv6(upstream) ? "udp6" : "udp4");
      const timer = setTimeout(() => out.close(), 5000);
      out.on("message", (r) => {
        clearTimeout(timer);
        out.close();
        reply(r);
      });
      out.on("error", () => out.close());
      out.send(msg, 53, upstream);
    } else {
      const out = connect({ port: 53, host: upstream });
      out.setTimeout(5000, () => out.destroy());
      out.on("error", () => out.destroy());
      const len = Buffer.alloc(2);
      len.writeUInt16BE(msg.length);
      out.write(Buffer.concat([len, msg]));
      framed(out, (r) => {
        reply(r);
        out.end();
      });
    }
  };
  listen(host, forward, () => {
    process.setgroups([]);
    process.setgid(Number(uid));
    process.setuid(Number(uid));
    console.log("dns-server: ready");
  });
}

const [mode, ...args] = process.argv.slice(2);
if (mode === "serve") serve(args);
else if (mode === "stub") stub(args);
else {
  console.error("usage: dns-server.mjs serve HOSTS_FILE LOG ROLE@LISTEN=MARKER... | stub LISTEN UPSTREAM UID");
  process.exit(2);
}
process.on("SIGTERM", () => process.exit(0));
