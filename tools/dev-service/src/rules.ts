/**
 * Injected failures for tests: a rule matches requests by path (and method), and either delays
 * them, drops the connection, or answers in place of the service.
 */
export interface Rule {
  path: string;
  method?: string;
  /** Answer with this status instead of the normal answer. */
  status?: number;
  /** JSON body of that answer; none when absent. */
  body?: unknown;
  /** Body text sent as it is, for answers that are not JSON. */
  rawBody?: string;
  delayMs?: number;
  /** Close the connection without any answer. */
  hangup?: boolean;
  /** How many matching requests the rule applies to; unlimited when absent. */
  times?: number;
}

const MAX_DELAY_MS = 120_000;

function isInt(v: unknown, min: number, max: number): v is number {
  return typeof v === "number" && Number.isInteger(v) && v >= min && v <= max;
}

/** Checks an admin request's rule; returns the rule or the reason it is refused. */
export function parseRule(input: unknown): Rule | string {
  if (typeof input !== "object" || input === null || Array.isArray(input)) return "not an object";
  const r = input as Record<string, unknown>;
  if (typeof r.path !== "string" || !r.path.startsWith("/")) return "path";
  if (r.method !== undefined && typeof r.method !== "string") return "method";
  if (r.status !== undefined && !isInt(r.status, 100, 599)) return "status";
  if (r.rawBody !== undefined && typeof r.rawBody !== "string") return "rawBody";
  if (r.delayMs !== undefined && !isInt(r.delayMs, 0, MAX_DELAY_MS)) return "delayMs";
  if (r.hangup !== undefined && typeof r.hangup !== "boolean") return "hangup";
  if (r.times !== undefined && !isInt(r.times, 1, 1_000_000)) return "times";
  if (r.status === undefined && !r.hangup && r.delayMs === undefined) return "no effect";
  return {
    path: r.path,
    method: typeof r.method === "string" ? r.method.toUpperCase() : undefined,
    status: r.status as number | undefined,
    body: r.body,
    rawBody: r.rawBody as string | undefined,
    delayMs: r.delayMs as number | undefined,
    hangup: r.hangup === true,
    times: r.times as number | undefined,
  };
}

export class Rules {
  private list: { rule: Rule; left: number }[] = [];

  add(rule: Rule): void {
    this.list.push({ rule, left: rule.times ?? Infinity });
  }

  /** The first rule for this request that has uses left; using it counts one. */
  take(method: string, path: string): Rule | undefined {
    const hit = this.list.find(
      (e) => e.left > 0 && e.rule.path === path && (!e.rule.method || e.rule.method === method),
    );
    if (!hit) return undefined;
    hit.left -= 1;
    this.list = this.list.filter((e) => e.left > 0);
    return hit.rule;
  }

  reset(): void {
    this.list = [];
  }
}
