import type { Listen } from "./listeners.ts";

export interface Options {
  api?: Listen;
  trace?: Listen;
  probe?: Listen;
  latency: Listen[];
  tlsDir?: string;
  stateDir?: string;
  profile?: string;
  /** End when standard input closes, so a crashed parent leaves nothing behind. */
  stdinLifeline: boolean;
  quiet: boolean;
}

export const USAGE = `usage: dev-service [--api HOST:PORT] [--trace HOST:PORT] [--probe HOST:PORT]
       [--latency HOST:PORT[,HOST:PORT...]] [--tls-dir DIR] [--state-dir DIR]
       [--profile FILE] [--stdin-lifeline] [--quiet]
Port 0 picks a free port; ready.json in the state directory names the ports bound.`;

export class UsageError extends Error {}

/** HOST:PORT, with an IPv6 host in brackets. */
export function parseListen(text: string): Listen {
  const m = /^(?:\[([0-9A-Fa-f:.]+)\]|([^:[\]]+)):(\d{1,5})$/.exec(text);
  const port = m ? Number(m[3]) : NaN;
  if (!m || port > 65535) throw new UsageError(`not HOST:PORT: ${text}`);
  return { host: (m[1] ?? m[2]) as string, port };
}

export function parseArgs(argv: string[]): Options {
  const opts: Options = { latency: [], stdinLifeline: false, quiet: false };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i] as string;
    const value = (): string => {
      const v = argv[++i];
      if (v === undefined || v.startsWith("--")) throw new UsageError(`${flag} needs a value`);
      return v;
    };
    switch (flag) {
      case "--api":
        opts.api = parseListen(value());
        break;
      case "--trace":
        opts.trace = parseListen(value());
        break;
      case "--probe":
        opts.probe = parseListen(value());
        break;
      case "--latency":
        opts.latency.push(...value().split(",").map(parseListen));
        break;
      case "--tls-dir":
        opts.tlsDir = value();
        break;
      case "--state-dir":
        opts.stateDir = value();
        break;
      case "--profile":
        opts.profile = value();
        break;
      case "--stdin-lifeline":
        opts.stdinLifeline = true;
        break;
      case "--quiet":
        opts.quiet = true;
        break;
      default:
        throw new UsageError(`unknown option ${flag}`);
    }
  }
  if (!opts.api && !opts.trace && !opts.probe && opts.latency.length === 0) {
    throw new UsageError("nothing to serve");
  }
  return opts;
}
