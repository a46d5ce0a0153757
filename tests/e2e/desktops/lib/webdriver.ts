// The program driven through WebKitWebDriver (it starts the program with --automation) inside a
// session, with the driver's and the program's output kept in one log.
import { createServer } from "node:net";
import { Proc, sleep, waitFor } from "./proc";
import type { Session } from "./sessions";

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const address = s.address();
      const port = typeof address === "object" && address ? address.port : 0;
      s.close(() => resolve(port));
    });
  });
}

export class Driver {
  private constructor(
    readonly proc: Proc,
    private readonly base: string,
    private readonly session: string,
  ) {}

  static async open(
    desktop: Session,
    name: string,
    env: Record<string, string> = {},
  ): Promise<Driver> {
    const port = await freePort();
    const proc = new Proc("WebKitWebDriver", [`--port=${port}`], desktop.log(name), {
      env: { ...desktop.env, ...env },
      as: desktop.as,
    });
    const base = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok);
    const caps = {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: desktop.program, args: ["--automation"] },
        },
      },
    };
    const answer = (await (
      await fetch(`${base}/session`, { method: "POST", body: JSON.stringify(caps) })
    ).json()) as {
      value: { sessionId?: string };
    };
    if (!answer.value.sessionId) {
      await proc.stop();
      throw new Error(`WebDriver session refused: ${JSON.stringify(answer)}`);
    }
    const d = new Driver(proc, base, answer.value.sessionId);
    await waitFor(
      "the page's bridge",
      async () => (await d.run("return typeof window.kestrunShell;")) === "object",
      30_000,
    );
    return d;
  }

  private async request(method: string, path: string, body?: unknown): Promise<unknown> {
    const res = await fetch(`${this.base}/session/${this.session}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return ((await res.json()) as { value: unknown }).value;
  }

  run(script: string): Promise<unknown> {
    return this.request("POST", "/execute/sync", { script, args: [] });
  }

  runAsync(script: string): Promise<unknown> {
    return this.request("POST", "/execute/async", { script, args: [] });
  }

  /** Waits until `script` returns a value that is not false or null. */
  async until(what: string, script: string, ms = 30_000): Promise<unknown> {
    return waitFor(what, async () => (await this.run(script)) ?? null, ms);
  }

  /** Loads the page again, as a new start of the program would. */
  async reload(): Promise<void> {
    await this.run("window.location.reload(); return true;");
    await sleep(500);
    await waitFor(
      "the page's bridge",
      async () => (await this.run("return typeof window.kestrunShell;")) === "object",
      30_000,
    );
  }

  async close(): Promise<void> {
    await this.request("DELETE", "").catch(() => {});
    await this.proc.stop();
  }
}
