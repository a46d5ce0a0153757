import type { IncomingMessage, ServerResponse } from "node:http";
import type { Rule } from "./rules.ts";
import type { Answer } from "./service.ts";

export const JSON_TYPE = "application/json; charset=utf-8";

/** The page calls the service from its own origin with key headers: every answer allows it. */
export const CORS_HEADERS: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Accept, Content-Type, X-Kestrun-Key, X-Device",
  "Access-Control-Max-Age": "600",
};

export function sendRaw(
  res: ServerResponse,
  status: number,
  body: string | Buffer,
  headers: Record<string, string>,
): void {
  if (res.destroyed || res.writableEnded) return;
  res.writeHead(status, {
    "Cache-Control": "no-store",
    "Content-Length": String(Buffer.byteLength(body)),
    ...headers,
  });
  res.end(body);
}

export function sendJson(
  res: ServerResponse,
  answer: Answer,
  headers: Record<string, string> = {},
): void {
  const body = answer.body === undefined ? "" : JSON.stringify(answer.body);
  const type: Record<string, string> = body ? { "Content-Type": JSON_TYPE } : {};
  sendRaw(res, answer.status, body, { ...type, ...headers, ...answer.headers });
}

export class BodyTooLarge extends Error {}

export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    // Past the limit the rest is read and dropped, so the refusal can still be answered.
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
    });
    req.on("end", () =>
      size > limit ? reject(new BodyTooLarge()) : resolve(Buffer.concat(chunks)),
    );
    req.on("error", reject);
  });
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Applies an injected rule. Returns true when the rule answered (or dropped) the request,
 * false when the normal answer should follow its delay.
 */
export async function applyRule(
  rule: Rule,
  req: IncomingMessage,
  res: ServerResponse,
  headers: Record<string, string>,
): Promise<boolean> {
  if (rule.delayMs) await sleep(rule.delayMs);
  if (rule.hangup) {
    req.socket.destroy();
    return true;
  }
  if (rule.status === undefined) return false;
  if (rule.rawBody !== undefined) {
    sendRaw(res, rule.status, rule.rawBody, {
      "Content-Type": JSON_TYPE,
      ...headers,
    });
  } else {
    sendJson(res, { status: rule.status, body: rule.body }, headers);
  }
  return true;
}

/** The client's address as the peer sees it, without the IPv4-mapped prefix. */
export function clientAddress(req: IncomingMessage): string {
  const a = req.socket.remoteAddress ?? "";
  return a.startsWith("::ffff:") ? a.slice(7) : a;
}
