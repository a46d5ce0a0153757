import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { REPO_ROOT } from "./profile.ts";

export interface TestCa {
  dir: string;
  /** The test CA's certificate alone. */
  caFile: string;
  /** The system bundle followed by the test CA. */
  bundleFile: string;
  certFile: string;
  keyFile: string;
}

export function testCaDir(): string {
  return join(process.env.KESTRUN_BUILD_DIR ?? join(REPO_ROOT, "build"), "test-ca");
}

/** Makes the test CA when missing (synchronously, so a test config can use it before workers start). */
export function ensureTestCa(dir = testCaDir()): TestCa {
  execFileSync(join(REPO_ROOT, "tools/test-ca/make-ca.sh"), [dir], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return {
    dir,
    caFile: join(dir, "ca.crt"),
    bundleFile: join(dir, "ca-bundle.crt"),
    certFile: join(dir, "server.crt"),
    keyFile: join(dir, "server.key"),
  };
}
