// Runs commands in a fresh sandbox from tests on the host.
import { spawnSync, type SpawnSyncReturns } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";

export const ROOT = resolve(__dirname, "..", "..", "..");
export const BUILD = process.env.KESTRUN_BUILD_DIR ?? join(ROOT, "build");
export const SANDBOX = join(ROOT, "tests", "e2e", "sandbox", "sandbox");
export const HAS_ENGINE = existsSync(join(BUILD, "bin", "kestrun-sing-box"));

export interface SandboxOptions {
  world?: boolean;
  pkexecRefuse?: boolean;
  env?: Record<string, string>;
}

/** Runs a bash script inside a new sandbox and returns its output and status. */
export function sandboxBash(
  script: string,
  opts: SandboxOptions = {},
): SpawnSyncReturns<string> {
  const args = ["run"];
  if (opts.world) args.push("--world");
  if (opts.pkexecRefuse) args.push("--pkexec-refuse");
  args.push("--", "bash", "-euo", "pipefail", "-c", script);
  return spawnSync(SANDBOX, args, {
    encoding: "utf8",
    timeout: 110_000,
    env: { ...process.env, KESTRUN_BUILD_DIR: BUILD, ...opts.env },
  });
}
