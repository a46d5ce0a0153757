// A scripted fetch: routes by method and path, records requests, honours the abort signal.
export interface FakeReply {
  status?: number;
  /** A value sent as JSON, or a string sent as it is. */
  body?: unknown;
  /** Never answer (until aborted). */
  hang?: boolean;
  /** Fail like a transport error. */
  networkError?: boolean;
}

export interface FakeRequest {
  method: string;
  url: URL;
  headers: Record<string, string>;
  body: string | null;
  cache: RequestCache | undefined;
}

type Route = (req: FakeRequest) => FakeReply | Promise<FakeReply>;

export class FakeFetch {
  readonly requests: FakeRequest[] = [];
  private readonly routes = new Map<string, Route>();

  /** Answer "METHOD /path" (path without query) with a fixed reply or a function of the request. */
  on(methodAndPath: string, reply: FakeReply | Route): this {
    this.routes.set(methodAndPath, typeof reply === "function" ? reply : () => reply);
    return this;
  }

  readonly fetch = (input: string, init: RequestInit = {}): Promise<Response> => {
    const url = new URL(input);
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((v, k) => {
      headers[k] = v;
    });
    const req: FakeRequest = {
      method: (init.method ?? "GET").toUpperCase(),
      url,
      headers,
      body: typeof init.body === "string" ? init.body : null,
      cache: init.cache,
    };
    this.requests.push(req);
    const route = this.routes.get(`${req.method} ${url.pathname}`);
    const signal = init.signal;
    return new Promise<Response>((resolve, reject) => {
      const abort = (): void =>
        reject(new DOMException("The operation was aborted.", "AbortError"));
      if (signal?.aborted) return abort();
      signal?.addEventListener("abort", abort);
      Promise.resolve(route ? route(req) : { status: 404, body: { error: "no route" } }).then(
        (reply) => {
          if (reply.hang) return;
          signal?.removeEventListener("abort", abort);
          if (reply.networkError) return reject(new TypeError("Failed to fetch"));
          const text =
            reply.body === undefined
              ? ""
              : typeof reply.body === "string"
                ? reply.body
                : JSON.stringify(reply.body);
          resolve(new Response(text, { status: reply.status ?? 200 }));
        },
        reject,
      );
    });
  };

  /** Requests made to one path, in order. */
  to(path: string): FakeRequest[] {
    return this.requests.filter((r) => r.url.pathname === path);
  }
}
