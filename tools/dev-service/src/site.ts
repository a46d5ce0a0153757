/** A small page for the website's paths, so links opened from the client land somewhere. */
const TITLES: Record<string, string> = {
  "/": "Kestrun",
  "/commander": "Order a Kestrun Key",
  "/compte": "Your account",
};

const LEGAL: Record<string, string> = {
  privacy: "Privacy policy",
  cgu: "Terms of use",
};

export function sitePage(path: string, query: URLSearchParams): string | null {
  const own = (table: Record<string, string>, name: string): string | undefined =>
    Object.hasOwn(table, name) ? table[name] : undefined;
  let title = own(TITLES, path);
  if (path === "/legal") title = own(LEGAL, query.get("doc") ?? "") ?? "Legal";
  if (path.startsWith("/downloads/")) title = "Kestrun download";
  if (title === undefined) return null;
  return [
    "<!doctype html>",
    '<html lang="en"><head><meta charset="utf-8">',
    `<title>${title}</title></head>`,
    `<body><h1>${title}</h1><p>Kestrun development service.</p></body></html>`,
    "",
  ].join("\n");
}

/** The public-address answer: lines of name=value, the client's address among them. */
export function traceText(fields: {
  host: string;
  ip: string;
  userAgent: string;
  now: number;
}): string {
  const lines = [
    "fl=kestrun-dev",
    `h=${fields.host}`,
    `ip=${fields.ip}`,
    `ts=${(fields.now / 1000).toFixed(3)}`,
    "visit_scheme=https",
    `uag=${fields.userAgent}`,
    "colo=DEV",
    "http=http/1.1",
    "tls=TLSv1.3",
    "warp=off",
  ];
  return lines.join("\n") + "\n";
}
