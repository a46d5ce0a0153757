// WebKit's DMA-BUF renderer: the shell turns it off unless the user's environment says otherwise
// (blank or black views on some Wayland and NVIDIA set-ups). The page draws under either setting,
// on GNOME Wayland and on X11. On a machine without a GPU render node (/dev/dri), as these test
// machines are, the renderer runs on shared-memory buffers.
import { readFileSync } from "node:fs";
import { complaints } from "./lib/expect";
import { FakeHelper } from "./lib/helper";
import { sleep } from "./lib/proc";
import { GnomeSession, X11Session, programPids, type Session } from "./lib/sessions";

const helper = new FakeHelper();
beforeAll(() => helper.start());
afterAll(() => helper.stop());

/** The variable as WebKit's web process got it. */
function webProcessSetting(session: Session): string | null {
  for (const shell of programPids(session)) {
    const children = readFileSync(`/proc/${shell}/task/${shell}/children`, "utf8")
      .trim()
      .split(/\s+/)
      .filter(Boolean);
    for (const child of children) {
      if (!readFileSync(`/proc/${child}/cmdline`, "utf8").includes("WebKitWebProcess")) continue;
      const env = readFileSync(`/proc/${child}/environ`, "utf8").split("\0");
      return (
        env.find((e) => e.startsWith("WEBKIT_DISABLE_DMABUF_RENDERER="))?.split("=")[1] ?? null
      );
    }
  }
  return null;
}

const desktops: [string, () => Session][] = [
  ["GNOME Shell on Wayland", () => new GnomeSession("renderers-gnome")],
  ["X11", () => new X11Session("renderers-x11")],
];
const settings = [
  {
    name: "unset (the shell's guard turns it off)",
    given: undefined,
    seen: "1",
    state: "dmabuf-off",
  },
  { name: "0 (the user turns it back on)", given: "0", seen: "0", state: "dmabuf-on" },
];

describe.each(desktops)("%s", (_name, make) => {
  const session = make();
  beforeAll(() => session.start());
  afterAll(() => session.stop());

  test.each(settings.map((s) => [s.name, s] as const))(
    "the page draws with WEBKIT_DISABLE_DMABUF_RENDERER %s",
    async (_name, { given, seen, state }) => {
      const app = session.launch([], { WEBKIT_DISABLE_DMABUF_RENDERER: given });
      await session.shownWindow();
      await session.pageShown(state);
      expect(webProcessSetting(session)).toBe(seen);
      await sleep(500);
      await app.stop();
      expect(complaints(app)).toEqual([]);
    },
  );
});
