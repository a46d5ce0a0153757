// The real dev service for an integration suite, and a fetch that takes the page's requests for the
// API origin to it over HTTPS, trusting the test CA only.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { API_BASE } from "../deployment";
import { installTestEnv, type TestEnv } from "./env";

interface ServiceKit {
  startDevService(): Promise<{
    apiBase: string;
    caFile: string;
    admin: {
      setExtras(extras: Record<string, unknown>): Promise<void>;
      reset(): Promise<void>;
      /** A failure rule: status and body, raw body, delay or hang-up, for `times` requests. */
      fail(rule: {
        path: string;
        status?: number;
        body?: unknown;
        rawBody?: string;
        delayMs?: number;
        hangup?: boolean;
        times?: number;
      }): Promise<void>;
    };
    stop(): Promise<void>;
  }>;
  httpsRequest(
    url: string,
    opts: { ca: Buffer; method?: string; headers?: Record<string, string>; body?: string },
  ): Promise<{ status: number; text: string }>;
  DEMO_KEYS: Record<"valid" | "expired" | "full" | "blocked", string>;
  UNKNOWN_DEMO_KEY: string;
}

export interface RunningService {
  fetch(url: string, init?: RequestInit): Promise<Response>;
  keys: ServiceKit["DEMO_KEYS"] & { unknown: string };
  admin: Awaited<ReturnType<ServiceKit["startDevService"]>>["admin"];
  stop(): Promise<void>;
}

const SOURCE = process.env.KESTRUN_SOURCE_DIR ?? join(__dirname, "..", "..", "..");
const KIT = join(SOURCE, "tools", "dev-service", "src", "testing.ts");

/** Starts the service; the fetch refuses every origin but the API's, as the page's policy would. */
export async function startRealService(): Promise<RunningService> {
  // Loaded at run time: the service's sources follow Node's module rules, not the page's.
  const kit = (await import(/* @vite-ignore */ KIT)) as ServiceKit;
  const svc = await kit.startDevService();
  const ca = readFileSync(svc.caFile);
  const apiOrigin = new URL(API_BASE).origin;
  return {
    keys: { ...kit.DEMO_KEYS, unknown: kit.UNKNOWN_DEMO_KEY },
    admin: svc.admin,
    stop: () => svc.stop(),
    async fetch(url, init = {}) {
      const target = new URL(url);
      if (target.origin !== apiOrigin) throw new TypeError(`no route to ${target.origin}`);
      if (init.signal?.aborted) throw new DOMException("aborted", "AbortError");
      const headers: Record<string, string> = {};
      new Headers(init.headers).forEach((v, k) => {
        headers[k] = v;
      });
      const request = kit.httpsRequest(
        new URL(target.pathname + target.search, svc.apiBase).toString(),
        {
          ca,
          method: init.method ?? "GET",
          headers,
          body: typeof init.body === "string" ? init.body : undefined,
        },
      );
      // An abort ends the wait as a browser's fetch does; the request itself runs out unheard.
      const signal = init.signal;
      const aborted = new Promise<never>((_, reject) =>
        signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
      );
      request.catch(() => {});
      const answer = await Promise.race([request, aborted]);
      return new Response(answer.text === "" ? null : answer.text, { status: answer.status });
    },
  };
}

/**
 * For a whole test file: the dev service started once; before each test its demo state restored
 * and a fresh page environment whose fetch goes to it.
 */
export function realServiceForFile(): { readonly svc: RunningService; readonly t: TestEnv } {
  const ctx = {} as { svc: RunningService; t: TestEnv };
  beforeAll(async () => {
    ctx.svc = await startRealService();
  }, 90_000);
  afterAll(async () => {
    await ctx.svc?.stop();
  });
  beforeEach(async () => {
    await ctx.svc.admin.reset();
    ctx.t = installTestEnv();
    ctx.t.env.fetch = ctx.svc.fetch;
  });
  return ctx;
}
