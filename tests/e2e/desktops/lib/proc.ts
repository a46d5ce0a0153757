// Processes the desktops suite starts: each one ended by its own pid, its output in a log file.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { closeSync, openSync, readFileSync } from "node:fs";

export type Env = Record<string, string | undefined>;

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Polls `check` until it returns a value that is not false, null or undefined; throws after `ms`. */
export async function waitFor<T>(
  what: string,
  check: () => Promise<T> | T,
  ms = 20_000,
): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    try {
      const v = await check();
      if (v !== false && v !== null && v !== undefined) return v as NonNullable<T>;
      last = v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await sleep(150);
  }
}

/** Who a process runs as: root's own environment, or an unprivileged user (`setpriv`). */
export interface As {
  uid: number;
  gid: number;
}

function withUser(cmd: string, args: string[], as?: As): [string, string[]] {
  if (!as) return [cmd, args];
  return [
    "setpriv",
    [`--reuid=${as.uid}`, `--regid=${as.gid}`, "--clear-groups", "--", cmd, ...args],
  ];
}

/** Runs a command to its end; resolves to its standard output, rejects with its standard error. */
export function run(
  cmd: string,
  args: string[],
  opts: { env?: Env; as?: As; timeout?: number } = {},
): Promise<string> {
  const [c, a] = withUser(cmd, args, opts.as);
  return new Promise((resolve, reject) => {
    execFile(
      c,
      a,
      {
        env: opts.env as NodeJS.ProcessEnv,
        timeout: opts.timeout ?? 20_000,
        maxBuffer: 64 << 20,
        encoding: "utf8",
      },
      (err, stdout, stderr) =>
        err
          ? reject(new Error(`${cmd} ${args.join(" ")}: ${stderr || err.message}`))
          : resolve(stdout),
    );
  });
}

/** A long-running process whose output goes to `log`; `stop` ends it by its pid. */
export class Proc {
  readonly child: ChildProcess;
  readonly exited: Promise<number>;
  private code: number | null = null;

  constructor(
    cmd: string,
    args: string[],
    readonly log: string,
    opts: { env?: Env; as?: As; cwd?: string } = {},
  ) {
    const [c, a] = withUser(cmd, args, opts.as);
    const fd = openSync(log, "a");
    this.child = spawn(c, a, {
      env: opts.env as NodeJS.ProcessEnv,
      stdio: ["ignore", fd, fd],
      cwd: opts.cwd,
    });
    closeSync(fd);
    this.exited = new Promise((resolve) =>
      this.child.on("exit", (code, signal) => {
        this.code = code ?? 128 + (signal ? 15 : 0);
        resolve(this.code);
      }),
    );
  }

  get pid(): number {
    return this.child.pid ?? -1;
  }
  get running(): boolean {
    return this.code === null;
  }
  output(): string {
    return readFileSync(this.log, "utf8");
  }
  /** Waits up to `ms` for the exit status; null when it is still running. */
  async wait(ms: number): Promise<number | null> {
    return Promise.race([this.exited, sleep(ms).then(() => null)]);
  }
  async stop(): Promise<void> {
    if (!this.running) return;
    this.child.kill("SIGTERM");
    if ((await this.wait(5000)) === null) {
      this.child.kill("SIGKILL");
      await this.exited;
    }
  }
}
