// A helper stand-in on the helper's socket whose tunnel state the test sets; it counts requests.
import { chmodSync, mkdirSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { dirname } from "node:path";

export const HELPER_SOCKET = "/var/run/kestrun-helper.sock";

export class FakeHelper {
  state = "down";
  private counts = new Map<string, number>();
  private server: Server | null = null;

  async start(path = HELPER_SOCKET): Promise<void> {
    mkdirSync(dirname(path), { recursive: true });
    rmSync(path, { force: true });
    this.server = createServer((sock) => {
      let line = "";
      sock.on("data", (d) => {
        line += d.toString("utf8");
        const end = line.indexOf("\n");
        if (end < 0) return;
        let cmd = "";
        try {
          cmd = String((JSON.parse(line.slice(0, end)) as { cmd?: unknown }).cmd ?? "");
        } catch {
          // counted as an empty command
        }
        this.counts.set(cmd, this.count(cmd) + 1);
        if (cmd === "disconnect") this.state = "down";
        const status = {
          version: "0.1.0",
          protocol: 1,
          state: this.state,
          rx_bytes: 10,
          tx_bytes: 20,
          handshake_age_sec: 1,
          connected_at: 1700000000000,
          error: null,
          start_ms: null,
          first_answer_ms: null,
        };
        sock.end(`${JSON.stringify({ ok: true, status })}\n`);
      });
      sock.on("error", () => {});
    });
    await new Promise<void>((resolve) => this.server!.listen(path, resolve));
    chmodSync(path, 0o666);
  }

  count(cmd: string): number {
    return this.counts.get(cmd) ?? 0;
  }

  async stop(): Promise<void> {
    await new Promise<void>((resolve) =>
      this.server ? this.server.close(() => resolve()) : resolve(),
    );
  }
}

/** A file's desktop and its helper stand-in, started before its tests and stopped after them. */
export function withDesktop(session: { start(): Promise<void>; stop(): Promise<void> }): FakeHelper {
  const helper = new FakeHelper();
  beforeAll(async () => {
    await helper.start();
    await session.start();
  });
  afterAll(async () => {
    await session.stop();
    await helper.stop();
  });
  return helper;
}
