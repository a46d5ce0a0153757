// One screen's checks: the accessibility tree as AT-SPI serves it, held against the controls the page
// shows (page.mjs) and against the focus events of a walk with Tab. Pure: data in, findings out.

/** One accessible as atspi_reader.py reads it; `rect` in window coordinates. */
export interface AxNode {
  path: string;
  role: string;
  name: string;
  description?: string;
  states: string[];
  rect: number[] | null;
  depth: number;
  parent?: number;
  /** Focus events only: whether the source is inside the web document. */
  inPage?: boolean;
  error?: string;
}

/** One control as page.mjs reads it from what the screen shows; `rect` in the page's coordinates. */
export interface Control {
  tag: string;
  type: string;
  rect: number[];
  columns: number[];
  band: number;
  text: string;
  label: string;
  placeholder: string;
  disabled: boolean;
  readOnly: boolean;
  switchOn: boolean | null;
  tab: boolean;
  tabLit: boolean | null;
  textLink: boolean;
  row: boolean;
  checkMark: boolean;
  paneDot: boolean;
  choice: boolean;
  chosen: boolean;
  group: number;
}

export type Kind = "tab" | "switch" | "field" | "choice" | "link" | "button" | "row" | "paneRow";

/** AT-SPI roles a screen reader announces as something to press, pick or type into. */
export const CONTROL_ROLES = new Set([
  "push button",
  "toggle button",
  "switch",
  "link",
  "page tab",
  "radio button",
  "radio menu item",
  "check box",
  "check menu item",
  "menu item",
  "entry",
  "password text",
  "combo box",
  "spin button",
  "slider",
]);

/**
 * What a control is to a sighted user, and the roles that say so. AT-SPI 2.46 has no switch role:
 * WebKit serves a switch as a checkable toggle button, which is what Orca reads as a switch there.
 */
export const KIND_ROLES: Record<Kind, string[]> = {
  tab: ["page tab"],
  switch: ["switch", "toggle button"],
  field: ["entry", "password text"],
  choice: ["radio button", "radio menu item"],
  link: ["link"],
  // The arch is a button that stays pressed while the tunnel is up.
  button: ["push button", "toggle button"],
  // A row that opens something else: a button or a link both read right.
  row: ["push button", "link"],
  // A row of a list beside its pane may also be the tab of the pane it shows.
  paneRow: ["page tab", "push button", "link"],
};

/** Rows of one group where one carries `mark`. */
const markedGroup = (control: Control, controls: Control[], mark: "checkMark" | "paneDot") =>
  control.group >= 0 && controls.some((c) => c.group === control.group && c[mark]);

export function kindOf(control: Control, controls: Control[]): Kind {
  if (control.tab) return "tab";
  if (control.switchOn !== null) return "switch";
  if (control.type) return "field";
  // Rows of one group where one carries the check mark are a choice of one.
  if (control.choice || markedGroup(control, controls, "checkMark")) return "choice";
  // A list beside a pane, the row of the pane shown marked with a dot.
  if (control.row && markedGroup(control, controls, "paneDot")) return "paneRow";
  if (control.textLink) return "link";
  if (control.tag === "button" && !control.row) return "button";
  return "row";
}

/** Lower case, one space for any run of white space (no-break ones too), no spaces at the ends. */
export const norm = (s: string | undefined): string =>
  (s ?? "")
    .replace(/[\s\u00a0\u202f\u2007]+/g, " ")
    .trim()
    .toLowerCase();

/**
 * Matchers for the texts of one language: a name of an icon-only control must be one of them, so
 * it is a worded label in the screen's language and not an icon's or a key's name.
 */
export function textMatchers(texts: string[]): RegExp[] {
  return texts.map((text) => {
    const parts = norm(text).split(/\{[a-z]+\}/);
    const esc = parts.map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
    return new RegExp(`^${esc.join(".+")}$`);
  });
}
const isText = (name: string, matchers: RegExp[]) => {
  const n = norm(name);
  const first = n.split(", ")[0] ?? n;
  return matchers.some((m) => m.test(n) || m.test(first));
};

function rectOf(node: AxNode, origin: number[]): number[] | null {
  if (!node.rect) return null;
  const [x = 0, y = 0, w = 0, h = 0] = node.rect;
  return [x - (origin[0] ?? 0), y - (origin[1] ?? 0), w, h];
}
const near = (a: number[], b: number[], tol: number) =>
  a.every((v, i) => Math.abs(v - (b[i] ?? NaN)) <= tol);

/**
 * Pairs each control with the accessible that covers the same box (window coordinates minus the
 * document's origin); the accessible with a control role wins over a plain section of the same size.
 */
export function pair(nodes: AxNode[], controls: Control[], tol = 2.5): number[] {
  const origin = nodes[0]?.rect ?? [0, 0];
  const candidates = nodes
    .map((n, i) => ({ n, i, r: rectOf(n, origin) }))
    .filter(
      ({ n, i, r }) => i > 0 && r && (CONTROL_ROLES.has(n.role) || n.states.includes("focusable")),
    );
  const used = new Set<number>();
  return controls.map((c) => {
    const hits = candidates
      .filter(({ i, r }) => !used.has(i) && r && near(r, c.rect, tol))
      .sort(
        (a, b) =>
          Number(CONTROL_ROLES.has(b.n.role)) - Number(CONTROL_ROLES.has(a.n.role)) ||
          a.n.depth - b.n.depth,
      );
    const best = hits[0];
    if (!best) return -1;
    used.add(best.i);
    return best.i;
  });
}

function describeControl(c: Control, kind: Kind): string {
  const what = c.text || c.label || c.placeholder;
  return `${kind}${what ? ` “${what}”` : ""}`;
}
const said = (n: AxNode): string => `${n.role} “${n.name}”`;

/** Each control: found in the tree, with the role its look promises, its state, and a name. */
function checkControls(
  nodes: AxNode[],
  controls: Control[],
  paired: number[],
  matchers: RegExp[],
): string[] {
  const findings: string[] = [];
  controls.forEach((c, k) => {
    const kind = kindOf(c, controls);
    const i = paired[k] ?? -1;
    const n = nodes[i];
    if (!n) {
      findings.push(`${describeControl(c, kind)}: nothing in the accessibility tree at its place`);
      return;
    }
    const me = `${describeControl(c, kind)} (${said(n)})`;
    if (!KIND_ROLES[kind].includes(n.role))
      findings.push(`${me}: read as ${n.role}, shown as a ${kind}`);
    const name = norm(n.name);
    if (!name) findings.push(`${me}: no name`);
    else if (c.text) {
      if (!name.includes(norm(c.text)))
        findings.push(`${me}: the name does not hold the text shown, “${c.text}”`);
    } else if (kind === "field") {
      const seen = [c.label, c.placeholder].map(norm).filter(Boolean);
      if (seen.length && !seen.some((s) => name.includes(s) || s.includes(name)))
        findings.push(
          `${me}: the name is neither its label nor its placeholder (“${c.label || c.placeholder}”)`,
        );
    } else if (!isText(n.name, matchers)) {
      findings.push(`${me}: the name of a control without text is no text of this language`);
    }
    const has = (s: string) => n.states.includes(s);
    if (kind === "paneRow" && n.role === "page tab" && has("selected") !== c.paneDot)
      findings.push(
        `${me}: ${c.paneDot ? "its pane is shown, yet it is not selected" : "selected, but its pane is not shown"}`,
      );
    if (kind === "tab" && has("selected") !== c.tabLit)
      findings.push(
        `${me}: ${c.tabLit ? "the lit tab is not selected" : "selected, but not the lit tab"}`,
      );
    if (kind === "switch" && has("checked") !== c.switchOn)
      findings.push(`${me}: ${c.switchOn ? "drawn on, read as off" : "drawn off, read as on"}`);
    const chosen = c.checkMark || c.chosen;
    if (kind === "choice" && has("checked") !== chosen)
      findings.push(
        `${me}: ${chosen ? "drawn chosen, read as not chosen" : "read as chosen, not drawn so"}`,
      );
    if (kind === "field" && !c.readOnly && !has("editable")) findings.push(`${me}: not editable`);
    if (c.disabled === has("enabled"))
      findings.push(
        `${me}: ${c.disabled ? "drawn disabled, read as enabled" : "read as disabled"}`,
      );
  });
  // Controls a screen reader offers that the screen does not show, and unnamed ones.
  const pairedSet = new Set(paired);
  nodes.forEach((n, i) => {
    if (i === 0 || pairedSet.has(i) || !n.states.includes("showing")) return;
    if (CONTROL_ROLES.has(n.role))
      findings.push(`${said(n)}: read as a control that the screen does not show`);
  });
  return findings;
}

/** Compares two places in columns side by side: the first column where they part, else none. */
function byColumns(a: number[], b: number[]): number {
  for (let i = 0; i < Math.min(a.length, b.length); i++)
    if (a[i] !== b[i]) return (a[i] ?? 0) - (b[i] ?? 0);
  return 0;
}
const sameColumns = (a: number[], b: number[]) => a.length === b.length && byColumns(a, b) === 0;

/**
 * Reading order of the controls: column by column where the screen stands in columns side by side
 * (page.mjs gives each control its place in them); within one, band by band (a scrolling screen's
 * header, content and what is pinned below, then the tab bar); within one band, rows top to bottom
 * (boxes that overlap by half their height share a row), each row left to right.
 */
export function readingOrder(controls: Control[]): number[] {
  const box = (i: number) => {
    const [x = 0, y = 0, , h = 0] = controls[i]?.rect ?? [];
    return { x, y, h };
  };
  const at = (i: number) => controls[i] as Control;
  const idx = controls
    .map((_, i) => i)
    .sort(
      (a, b) =>
        byColumns(at(a).columns, at(b).columns) ||
        at(a).band - at(b).band ||
        box(a).y - box(b).y ||
        box(a).x - box(b).x,
    );
  const rows: number[][] = [];
  for (const i of idx) {
    const row = rows.at(-1);
    const first = row?.[0];
    const overlap =
      row &&
      first !== undefined &&
      at(first).band === at(i).band &&
      sameColumns(at(first).columns, at(i).columns) &&
      Math.min(box(first).y + box(first).h, box(i).y + box(i).h) -
        Math.max(box(first).y, box(i).y) >=
        0.5 * Math.min(box(first).h, box(i).h);
    if (overlap) row.push(i);
    else rows.push([i]);
  }
  return rows.flatMap((row) => row.sort((a, b) => box(a).x - box(b).x));
}

/**
 * The Tab walk: every focus event lands on a control; every enabled control is reached once before
 * the walk comes round again; and the stops follow the reading order.
 */
function checkFocus(
  nodes: AxNode[],
  controls: Control[],
  paired: number[],
  stops: (AxNode | null)[],
): string[] {
  const findings: string[] = [];
  const byPath = new Map<string, number>();
  paired.forEach((i, k) => {
    const n = nodes[i];
    if (n) byPath.set(n.path, k);
  });
  const seen: number[] = [];
  for (const stop of stops) {
    if (!stop) continue;
    if (stop.error) {
      findings.push(`Tab: a focus event whose source could not be read (${stop.error})`);
      continue;
    }
    const k = byPath.get(stop.path);
    if (k === undefined) {
      // The focus on the page itself, or out of it on the window's own widgets, between rounds.
      if (stop.inPage === false || stop.role === "document web") continue;
      findings.push(`Tab stops on ${said(stop)}, which is no control on the screen`);
      continue;
    }
    if (seen.includes(k)) break;
    seen.push(k);
  }
  const control = (k: number) => controls[k] as Control;
  const order = readingOrder(controls).filter(
    (k) => (paired[k] ?? -1) >= 0 && !control(k).disabled,
  );
  const missed = order.filter((k) => !seen.includes(k));
  for (const k of missed)
    findings.push(
      `${describeControl(control(k), kindOf(control(k), controls))}: not reached with Tab`,
    );
  const expected = order.filter((k) => seen.includes(k));
  const at = expected.findIndex((k, j) => seen[j] !== k);
  if (at >= 0) {
    const name = (k: number) =>
      control(k).text || control(k).label || nodes[paired[k] ?? -1]?.name || "?";
    findings.push(
      `Tab order leaves the screen's order at stop ${at + 1}: went ${seen.map(name).join(" → ")}; ` +
        `the screen reads ${expected.map(name).join(" → ")}`,
    );
  }
  return findings;
}

const TOLD = ["checked", "selected", "pressed", "enabled", "editable", "busy"];
const telling = (n: AxNode): string =>
  `${said(n)} [${n.states.filter((s) => TOLD.includes(s)).join(" ")}]`;

/**
 * What the application changed without an event: a screen reader keeps what it was last told, so a
 * control it knows otherwise than the tree answers when asked anew reads wrong.
 */
function checkTold(nodes: AxNode[], fresh: AxNode[] | undefined, paired: number[]): string[] {
  if (!fresh?.length) return [];
  const now = new Map(fresh.map((n) => [n.path, n]));
  const findings: string[] = [];
  for (const i of paired) {
    const known = nodes[i];
    const asked = known && now.get(known.path);
    if (!known) continue;
    if (asked && telling(known) !== telling(asked))
      findings.push(
        `${telling(known)}: so a screen reader knows it, yet asked anew it is ${telling(asked)}`,
      );
  }
  return findings;
}

/**
 * All findings for one screen; empty when a screen reader meets what the eye meets. `nodes` is the
 * tree as the application's events told it, `fresh` the same tree asked anew.
 */
export interface Screen {
  nodes: AxNode[] | undefined;
  fresh?: AxNode[];
  controls: Control[];
  stops: (AxNode | null)[];
  texts: string[];
}

export function checkScreen({ nodes, fresh, controls, stops, texts }: Screen): string[] {
  if (!nodes?.length) return ["no accessibility tree for the page"];
  const paired = pair(nodes, controls);
  const matchers = textMatchers(texts);
  return [
    ...checkControls(nodes, controls, paired, matchers),
    ...checkTold(nodes, fresh, paired),
    ...checkFocus(nodes, controls, paired, stops),
  ];
}

const ENTITIES: Record<string, string> = {
  "<": "&lt;",
  ">": "&gt;",
  "&": "&amp;",
  '"': "&quot;",
};
const xml = (s: string) => s.replace(/[<>&"]/g, (ch) => ENTITIES[ch] ?? ch);

/** JUnit XML: one case per screen and language, its findings as the failure. */
export function junit(
  name: string,
  cases: { name: string; findings: string[]; ms: number }[],
): string {
  const failures = cases.filter((c) => c.findings.length).length;
  const body = cases
    .map((c) => {
      const fail = c.findings.length
        ? `<failure message="${xml(`${c.findings.length} finding(s)`)}">${xml(c.findings.join("\n"))}</failure>`
        : "";
      return `  <testcase classname="${xml(name)}" name="${xml(c.name)}" time="${(c.ms / 1000).toFixed(3)}">${fail}</testcase>`;
    })
    .join("\n");
  return `<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="${xml(name)}" tests="${cases.length}" failures="${failures}">\n${body}\n</testsuite>\n`;
}
