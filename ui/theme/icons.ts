// The icon set as data: each icon is a path in a 24 × 24 box plus, for some, extra shapes.

export type IconShape =
  | { kind: "circle"; cx: number; cy: number; r: number }
  | { kind: "dot"; cx: number; cy: number; r: number }
  | { kind: "rect"; x: number; y: number; w: number; h: number; rx: number };

export interface IconDef {
  d?: string;
  shapes?: readonly IconShape[];
}

const ring = (cx: number, cy: number, r: number): IconShape => ({ kind: "circle", cx, cy, r });
const dot = (cx: number, cy: number, r: number): IconShape => ({ kind: "dot", cx, cy, r });
const rect = (x: number, y: number, w: number, h: number, rx: number): IconShape => ({
  kind: "rect",
  x,
  y,
  w,
  h,
  rx,
});

const GLOBE = "M3.5 12 H20.5 M12 3.5 C15 7 15 17 12 20.5 C9 17 9 7 12 3.5";
const BIG_RING = ring(12, 12, 8.5);

export const ICONS = {
  home: { d: "M4 11 L12 4 L20 11 V20 H4 Z" },
  places: { d: GLOBE, shapes: [BIG_RING] },
  globe: { d: GLOBE, shapes: [BIG_RING] },
  help: {
    d: "M9.5 9.5 a2.5 2.5 0 1 1 3.6 2.2 c-.8 .4 -1.1 1 -1.1 1.8 M12 16.6 v.1",
    shapes: [BIG_RING],
  },
  info: { d: "M12 11 V16.5 M12 7.6 v.1", shapes: [BIG_RING] },
  account: { d: "M12 12 H21 M18 12 V15.5 M15 12 V14.5", shapes: [ring(8, 12, 4)] },
  key: { d: "M10.5 13.5 L20 4 M17 7 L19.5 9.5 M15 9 L17 11", shapes: [ring(7.5, 16.5, 4)] },
  settings: {
    d: "M12 2.5 V5 M12 19 V21.5 M2.5 12 H5 M19 12 H21.5 M5.3 5.3 L7 7 M17 17 L18.7 18.7 M5.3 18.7 L7 17 M17 7 L18.7 5.3",
    shapes: [ring(12, 12, 3)],
  },
  back: { d: "M15.6 4.8 L8.4 12 L15.6 19.2" },
  chevronRight: { d: "M8.4 4.8 L15.6 12 L8.4 19.2" },
  bolt: { d: "M13 3 L5 13.5 H11 L10 21 L19 10 H13 Z" },
  shield: { d: "M12 3 L20 6 V12 C20 16.5 16.5 19.8 12 21 C7.5 19.8 4 16.5 4 12 V6 Z" },
  wifi: {
    d: "M3 9 a13 13 0 0 1 18 0 M6 12.5 a8.5 8.5 0 0 1 12 0 M9 16 a4 4 0 0 1 6 0",
    shapes: [dot(12, 19.5, 1.3)],
  },
  wifiOff: {
    d: "M3 9 a13 13 0 0 1 5 -3 M14.5 5.3 a13 13 0 0 1 6.5 3.7 M9 16 a4 4 0 0 1 6 0 M4 4 L20 20",
    shapes: [dot(12, 19.5, 1.3)],
  },
  refresh: { d: "M20 12 a8 8 0 1 1 -2.4 -5.7 M20 4 V8.5 H15.5" },
  bell: { d: "M6 17 V11 a6 6 0 0 1 12 0 V17 L19.5 18.5 H4.5 Z M10 21 H14" },
  check: { d: "M5 12.5 L10 17.5 L19 7" },
  doc: { d: "M5 4.5 H12 V20 H5 Z M12 4.5 H19 V20 H12" },
  activity: { d: "M3 12 H8 L10 6 L14 18 L16 12 H21" },
  close: { d: "M6 6 L18 18 M18 6 L6 18" },
  briefcase: { d: "M9 7.5 V5.5 H15 V7.5", shapes: [rect(3.5, 7.5, 17, 12, 2.5)] },
  chat: { d: "M4 5 H20 V16 H11 L6 20 V16 H4 Z" },
  alert: { d: "M12 4 L21 19.5 H3 Z M12 10 V14 M12 16.8 v.1" },
  external: { d: "M14 4 H20 V10 M20 4 L11 13 M18 14 V20 H4 V6 H10" },
  arrowRight: { d: "M4 12 H20 M14 6 L20 12 L14 18" },
  plus: { d: "M12 5 V19 M5 12 H19" },
  lock: { d: "M8 11 V8 a4 4 0 0 1 8 0 V11", shapes: [rect(5, 11, 14, 9.5, 2)] },
  search: { d: "M15.5 15.5 L20 20", shapes: [ring(10.5, 10.5, 6)] },
  copy: { d: "M9 9 H19 V19 H9 Z M5 15 V5 H15" },
  eye: {
    d: "M2.5 12 C5 7 8.5 5 12 5 C15.5 5 19 7 21.5 12 C19 17 15.5 19 12 19 C8.5 19 5 17 2.5 12 Z",
    shapes: [ring(12, 12, 3)],
  },
  grid: {
    shapes: [
      rect(4, 4, 6.5, 6.5, 1.5),
      rect(13.5, 4, 6.5, 6.5, 1.5),
      rect(4, 13.5, 6.5, 6.5, 1.5),
      rect(13.5, 13.5, 6.5, 6.5, 1.5),
    ],
  },
  phone: { shapes: [rect(7, 2.5, 10, 19, 2.5), dot(12, 18, 1)] },
} as const satisfies Record<string, IconDef>;

export type IconName = keyof typeof ICONS;
export const ICON_NAMES = Object.keys(ICONS) as IconName[];
