// GNOME Shell on Wayland at scale 2 beside scale 1: the page keeps its layout in logical pixels
// and is drawn at the screen's own resolution, not enlarged from a scale-1 drawing.
import { crop, detail } from "./lib/images";
import { GnomeSession } from "./lib/sessions";
import { Driver } from "./lib/webdriver";

interface Drawn {
  ratio: number;
  layout: unknown;
  shot: string;
  frame: { x: number; y: number; width: number; height: number };
}

// Every visible control and text block of the first screen, in CSS pixels.
const LAYOUT = `return { ratio: window.devicePixelRatio, size: [window.innerWidth, window.innerHeight],
  boxes: [...document.querySelectorAll("button, a, h1, h2, p, [role=button]")]
    .map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0)
    .map((r) => [r.x, r.y, r.width, r.height].map(Math.round)) };`;

async function drawnAt(scale: 1 | 2): Promise<Drawn> {
  const gnome = new GnomeSession(`gnome-scale${scale}`, { scale });
  await gnome.start();
  try {
    const d = await Driver.open(gnome, "driver");
    try {
      const shot = await gnome.pageShown("window");
      const { ratio, ...layout } = (await d.run(LAYOUT)) as { ratio: number };
      const frame = (await gnome.programWindows())[0]!.rect;
      const page = `${shot.replace(/\.png$/, "")}-page.png`;
      await crop(shot, frame, page);
      return { ratio, layout, shot: page, frame };
    } finally {
      await d.close();
    }
  } finally {
    await gnome.stop();
  }
}

test("at scale 2 the page has the same layout and twice the pixels, drawn sharp", async () => {
  const one = await drawnAt(1);
  const two = await drawnAt(2);
  expect([one.ratio, two.ratio]).toEqual([1, 2]);
  expect(two.layout).toEqual(one.layout);
  expect(two.frame.width).toBe(2 * one.frame.width);
  // A page drawn at scale 1 and enlarged holds about as much fine detail as the enlargement of the
  // scale-1 shot; one drawn at scale 2 holds clearly more.
  const enlarged = await detail(one.shot, null, 2);
  const sharp = await detail(two.shot, null);
  expect(sharp / enlarged, `detail ${sharp} against ${enlarged} enlarged`).toBeGreaterThan(1.3);
});
