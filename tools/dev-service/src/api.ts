import { timingSafeEqual } from "node:crypto";
import type { IncomingMessage, RequestListener, ServerResponse } from "node:http";
import { applyRule, BodyTooLarge, CORS_HEADERS, readBody, sendJson, sendRaw } from "./http.ts";
import { parseRule, type Rules } from "./rules.ts";
import type { Answer, Service, SessionExtras } from "./service.ts";
import { sitePage } from "./site.ts";

const BODY_LIMIT = 64 * 1024;
const LOG_LIMIT = 500;

/** What a test can read back about the requests the service received. */
export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  key: string | null;
  device: string | null;
  body: unknown;
}

export interface ApiContext {
  service: Service;
  rules: Rules;
  adminToken: string;
  requests: LoggedRequest[];
  log: (line: string) => void;
}

function header(req: IncomingMessage, name: string): string | undefined {
  const v = req.headers[name];
  return Array.isArray(v) ? v[0] : v;
}

function parseJson(buf: Buffer): { ok: true; value: unknown } | { ok: false } {
  if (buf.length === 0) return { ok: true, value: undefined };
  try {
    return { ok: true, value: JSON.parse(buf.toString("utf8")) as unknown };
  } catch {
    return { ok: false };
  }
}

function adminAllowed(req: IncomingMessage, token: string): boolean {
  const given = Buffer.from(header(req, "authorization") ?? "");
  const wanted = Buffer.from(`Bearer ${token}`);
  return given.length === wanted.length && timingSafeEqual(given, wanted);
}

async function admin(ctx: ApiContext, req: IncomingMessage, path: string): Promise<Answer> {
  if (!adminAllowed(req, ctx.adminToken)) return { status: 401, body: { error: "admin" } };
  const body = parseJson(await readBody(req, BODY_LIMIT));
  if (!body.ok) return { status: 400, body: { error: "body" } };
  const route = `${req.method} ${path}`;
  switch (route) {
    case "POST /__admin/fail": {
      const rule = parseRule(body.value);
      if (typeof rule === "string") return { status: 400, body: { error: rule } };
      ctx.rules.add(rule);
      return { status: 200, body: { ok: true } };
    }
    case "POST /__admin/extras": {
      if (typeof body.value !== "object" || body.value === null) {
        return { status: 400, body: { error: "body" } };
      }
      ctx.service.setExtras(body.value as Partial<SessionExtras>);
      return { status: 200, body: { ok: true } };
    }
    case "POST /__admin/reset":
      ctx.rules.reset();
      ctx.service.reset();
      ctx.requests.length = 0;
      return { status: 200, body: { ok: true } };
    case "GET /__admin/requests":
      return { status: 200, body: { requests: ctx.requests } };
    default:
      return { status: 404, body: { error: "not-found" } };
  }
}

async function serviceAnswer(
  ctx: ApiContext,
  req: IncomingMessage,
  url: URL,
  entry: LoggedRequest,
): Promise<Answer> {
  const key = header(req, "x-kestrun-key");
  const device = header(req, "x-device");
  const route = `${req.method} ${url.pathname}`;
  switch (route) {
    case "GET /session":
      return ctx.service.session(key, device, true);
    case "GET /usage":
      return ctx.service.session(key, device, false);
    case "GET /devices":
      return ctx.service.devices(key, device);
    case "POST /device": {
      const body = parseJson(await readBody(req, BODY_LIMIT));
      if (!body.ok) return { status: 400, body: { error: "body" } };
      entry.body = body.value;
      return ctx.service.register(key, device, body.value);
    }
    case "DELETE /device":
      return ctx.service.remove(key, device, url.searchParams.get("id"));
    case "GET /releases":
      return ctx.service.releases(url.searchParams.get("platform"));
    case "GET /version.json":
      return ctx.service.version();
    default:
      return { status: 404, body: { error: "not-found" } };
  }
}

async function handle(ctx: ApiContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const url = new URL(req.url ?? "/", "https://service.invalid");
  const method = req.method ?? "GET";
  if (url.pathname.startsWith("/__admin/")) {
    sendJson(res, await admin(ctx, req, url.pathname));
    return;
  }
  if (method === "OPTIONS") {
    sendRaw(res, 204, "", CORS_HEADERS);
    return;
  }
  const entry: LoggedRequest = {
    method,
    path: url.pathname,
    query: Object.fromEntries(url.searchParams),
    key: header(req, "x-kestrun-key") ?? null,
    device: header(req, "x-device") ?? null,
    body: undefined,
  };
  ctx.requests.push(entry);
  if (ctx.requests.length > LOG_LIMIT) ctx.requests.splice(0, ctx.requests.length - LOG_LIMIT);

  const rule = ctx.rules.take(method, url.pathname);
  if (rule && (await applyRule(rule, req, res, CORS_HEADERS))) {
    ctx.log(`${method} ${url.pathname} -> injected ${rule.hangup ? "hang-up" : rule.status}`);
    return;
  }
  const page = method === "GET" ? sitePage(url.pathname, url.searchParams) : null;
  if (page !== null) {
    sendRaw(res, 200, page, { "Content-Type": "text/html; charset=utf-8" });
    ctx.log(`${method} ${url.pathname} -> 200`);
    return;
  }
  const answer = await serviceAnswer(ctx, req, url, entry);
  sendJson(res, answer, CORS_HEADERS);
  ctx.log(`${method} ${url.pathname} -> ${answer.status}`);
}

export function apiHandler(ctx: ApiContext): RequestListener {
  return (req, res) => {
    handle(ctx, req, res).catch((err: unknown) => {
      if (err instanceof BodyTooLarge) {
        sendJson(res, { status: 413, body: { error: "too-large" } }, CORS_HEADERS);
        return;
      }
      ctx.log(`${req.method} ${req.url}: ${String(err)}`);
      sendJson(res, { status: 500, body: { error: "internal" } }, CORS_HEADERS);
    });
  };
}
