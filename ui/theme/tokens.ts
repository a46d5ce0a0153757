// The theme's constants: the one source of every colour, radius, gutter and timing the page draws with.

export const C = {
  harbour: "#0B1B2B",
  deep: "#07131F",
  lantern: "#F2A93B",
  lanternHover: "#FFBE5C",
  paper: "#F4F6F7",
  cardDark: "#0E2336",
  navActive: "#11283C",
  pillBg: "#123049",
  tabbarBg: "#0A1826",
  radialDeep: "#16384F",
  borderDark: "#1F3A52",
  borderDark2: "#2E4358",
  borderNoteApp: "#3A5168",
  onDark: "#F4F6F7",
  onDark2: "#B9C7D4",
  onDark3: "#8EA1B3",
  disabled: "#6F8499",
  appFaint: "#5E7488",
  bodyStep: "#D5DEE6",
  keyChipText: "#8A5A00",
  successBright: "#5FE0B0",
  error: "#EF4444",
  errorSoft: "#FF8A7A",
  destFrance: "#5B8DEF",
  destIndonesia: "#E5524A",
  destMalaysia: "#4FB8A9",
  linkBlue: "#2A6BD8",
  systemDialogBg: "#E9EDF1",
  successBgSoft: "rgba(16,185,129,0.14)",
  errorBgSoft: "rgba(239,68,68,0.14)",
  lanternSoft: "rgba(242,169,59,0.14)",
  hairline: "#1A3147",
} as const;
export type ColorName = keyof typeof C;

export const R = { control: 12, panel: 20, tag: 6 } as const;
export const GUTTER = 20;

/** Milliseconds. */
export const DUR = {
  micro: 160,
  ui: 260,
  enter: 700,
  pageIn: 320,
  pageOut: 160,
  breathe: 2400,
} as const;
export const EASE = {
  out: "cubic-bezier(0.2, 0.7, 0.2, 1)",
  inOut: "cubic-bezier(0.6, 0, 0.2, 1)",
} as const;

const kebab = (name: string): string => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

/** The CSS custom properties the style sheets read, derived from the constants above. */
export function themeVars(): Record<string, string> {
  const vars: Record<string, string> = {};
  for (const [name, value] of Object.entries(C)) vars[`--c-${kebab(name)}`] = value;
  for (const [name, value] of Object.entries(R)) vars[`--r-${name}`] = `${value}px`;
  for (const [name, value] of Object.entries(DUR)) vars[`--dur-${kebab(name)}`] = `${value}ms`;
  for (const [name, value] of Object.entries(EASE)) vars[`--ease-${kebab(name)}`] = value;
  vars["--gutter"] = `${GUTTER}px`;
  return vars;
}

export function applyThemeVars(root: HTMLElement): void {
  for (const [name, value] of Object.entries(themeVars())) root.style.setProperty(name, value);
}
