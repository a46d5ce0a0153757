import { createServer as createHttpServer, type RequestListener, type Server } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import {
  createServer as createTcpServer,
  type AddressInfo,
  type Server as TcpServer,
} from "node:net";
import { applyRule, clientAddress, CORS_HEADERS, sendRaw } from "./http.ts";
import type { Rules } from "./rules.ts";
import { traceText } from "./site.ts";

export interface Listen {
  host: string;
  port: number;
}

export interface Tls {
  cert: Buffer;
  key: Buffer;
}

type AnyServer = Server | TcpServer;

export function listen(server: AnyServer, at: Listen): Promise<Listen> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(at.port, at.host, () => {
      server.off("error", reject);
      const bound = server.address() as AddressInfo;
      resolve({ host: at.host, port: bound.port });
    });
  });
}

export function close(server: AnyServer): Promise<void> {
  return new Promise((resolve) => {
    server.close(() => resolve());
    if ("closeAllConnections" in server) server.closeAllConnections();
  });
}

export function httpsServer(tls: Tls, handler: RequestListener): Server {
  const server = createHttpsServer(
    { cert: tls.cert, key: tls.key, minVersion: "TLSv1.2" },
    handler,
  );
  // Clients that give up mid-handshake are normal here (probes, aborted tests).
  server.on("tlsClientError", () => {});
  return server;
}

function traceAnswer(req: Parameters<RequestListener>[0], now: number): string {
  return traceText({
    host: (req.headers.host ?? "").replace(/:\d+$/, ""),
    ip: clientAddress(req),
    userAgent: req.headers["user-agent"] ?? "",
    now,
  });
}

/** HTTPS `/cdn-cgi/trace`: the address this client is seen from. */
export function traceHandler(rules: Rules, log: (line: string) => void): RequestListener {
  return (req, res) => {
    void (async () => {
      const path = new URL(req.url ?? "/", "https://trace.invalid").pathname;
      const rule = rules.take(req.method ?? "GET", path);
      if (rule && (await applyRule(rule, req, res, CORS_HEADERS))) return;
      if (req.method === "GET" && path === "/cdn-cgi/trace") {
        sendRaw(res, 200, traceAnswer(req, Date.now()), {
          "Content-Type": "text/plain; charset=utf-8",
          ...CORS_HEADERS,
        });
        log(`trace ${clientAddress(req)}`);
        return;
      }
      sendRaw(res, 404, "not found\n", {
        "Content-Type": "text/plain; charset=utf-8",
      });
    })();
  };
}

/** Plain HTTP reachability target: any GET is answered, the trace path with its lines. */
export function probeServer(): Server {
  const server = createHttpServer((req, res) => {
    if (req.method !== "GET" && req.method !== "HEAD") {
      sendRaw(res, 405, "", { Allow: "GET, HEAD" });
      return;
    }
    const path = new URL(req.url ?? "/", "http://probe.invalid").pathname;
    if (path === "/cdn-cgi/trace") {
      sendRaw(res, 200, traceAnswer(req, Date.now()), {
        "Content-Type": "text/plain; charset=utf-8",
      });
    } else {
      sendRaw(res, 204, "", {});
    }
  });
  // The helper's probe reads five bytes and hangs up; that reset is expected.
  server.on("clientError", (_err, socket) => socket.destroy());
  return server;
}

/** A latency target: accepts a connection and closes it. */
export function latencyServer(): TcpServer {
  return createTcpServer((socket) => {
    socket.on("error", () => {});
    socket.end();
  });
}
