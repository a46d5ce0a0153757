// What the screenshot walks share: the shell under WebKitWebDriver with element presses and typing,
// the three layouts, and shots of the window written with a manifest for the index page.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { FACTS } from "./test_facts.mjs";
import { openShell, sleep } from "./webdriver.mjs";

export { sleep };

/** Phone, tablet portrait, tablet landscape, in that order. */
export const LAYOUTS = Object.entries(FACTS.layouts).map(([name, size]) => ({ name, ...size }));
export const LANGS = ["en", "fr", "ru", "zh"];

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/**
 * The shell's window under WebDriver, with what a walk needs to press, type and look; `options` go
 * to openShell (`log`: where the shell's own output goes).
 */
export async function openWindow(shell, extraArgs = [], options = {}) {
  const run = await openShell(shell, extraArgs, options);
  const { wd, sessionId } = run;
  const at = (path) => `/session/${sessionId}${path}`;
  const w = {
    close: run.close,
    readyMs: run.readyMs,
    sync: (script, args = []) => wd("POST", at("/execute/sync"), { script, args }),
    async: (script) => wd("POST", at("/execute/async"), { script, args: [] }),
    invoke: (command, args = {}) =>
      w.async(`const done = arguments[arguments.length - 1];
        window.kestrunShell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})
          .then(v => done({ ok: v === undefined ? null : v }), e => done({ error: String(e && e.message || e) }));`),
    navigate: (url) => wd("POST", at("/url"), { url }),
    async waitFor(what, script, ms = 20000) {
      const until = Date.now() + ms;
      for (;;) {
        const v = await w.sync(script);
        if (v) return v;
        if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
        await sleep(150);
      }
    },
    /**
     * Presses, as a pointer does through WebDriver, the element the script returns (it may
     * return null while the element is not there yet).
     */
    async press(what, script, ms = 20000) {
      const el = await w.waitFor(what, script, ms);
      const res = await wd("POST", at(`/element/${el[ELEMENT]}/click`), {});
      if (res && res.error) throw new Error(`pressing ${what}: ${res.error} ${res.message}`);
    },
    /** Types into the element the script returns, key by key. */
    async type(what, script, text) {
      const el = await w.waitFor(what, script);
      await wd("POST", at(`/element/${el[ELEMENT]}/value`), { text });
    },
    /** Presses keys (WebDriver key values, "\uE004" is Tab) on whatever has the focus, as a keyboard does. */
    async keys(...values) {
      const actions = values.flatMap((value) => [
        { type: "keyDown", value },
        { type: "keyUp", value },
      ]);
      const res = await wd("POST", at("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
      if (res && res.error) throw new Error(`keys: ${res.error} ${res.message}`);
    },
    async resize(width, height) {
      await wd("POST", at("/window/rect"), { width, height });
      await w.waitFor(`a ${width}×${height} window`, `return innerWidth === ${width} && innerHeight === ${height};`, 5000);
    },
    /** Waits for the fonts and two frames, so the page has laid out what the state changed. */
    async settle(ms = 250) {
      await w.async(`const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
      await sleep(ms);
    },
    async screenshot(file) {
      // WebKit's snapshot waits for the next frame after the request arrives. A page at rest
      // draws none, and one change made before the request is drawn before it arrives: so the
      // page keeps drawing an invisible change every frame until the shot is back.
      await w.sync(`window.__kPaint = true;
        const s = document.documentElement.style;
        (function tick(n) {
          s.outline = window.__kPaint && n % 2 ? '1px solid rgba(0, 0, 0, 0.004)' : '';
          if (window.__kPaint) requestAnimationFrame(() => tick(n + 1));
        })(0);
        return true;`);
      const png = await wd("GET", at("/screenshot"));
      await w.sync("window.__kPaint = false; return true;");
      if (typeof png !== "string") throw new Error(`no screenshot: ${JSON.stringify(png)}`);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, Buffer.from(png, "base64"));
    },
  };
  return w;
}

/** Page-side helpers the walks' scripts call; installed again after every page load. */
export const PAGE_HELPERS = `
  window.__k = {
    visible: (e) => !!e && e.getClientRects().length > 0 && !e.closest('[aria-hidden=true], [inert]'),
    all: (sel) => [...document.querySelectorAll(sel)].filter(window.__k.visible),
    // The pressable row (or button) that holds the icon of that name, in document order.
    byIcon: (icon, n = 0) => window.__k.all('button, [role=button], [role=radio], [role=switch], [role=link], [role=tab]')
      .filter(b => b.querySelector('[data-icon="' + icon + '"]') && !b.parentElement.closest('button, [role=button], [role=radio], [role=link]'))[n] || null,
    one: (sel, n = 0) => window.__k.all(sel)[n] || null,
  };
  return true;`;

/** Home's arch state as the page draws it ("off", "busy", "on", "error"), for the walks' waits. */
export const ARCH_STATE = "(document.querySelector('.k-main .k-arch-area svg[data-state]') || {}).dataset?.state";

/** The walks' presses and waits on the window `win()` returns (a walk opens a new one per language). */
export function pressing(win) {
  const press = (what, expr, ms) => win().press(what, `return (${expr});`, ms);
  return {
    helpers: () => win().sync(PAGE_HELPERS),
    press,
    primary: (n = 0) => press("the primary button", `__k.one('.k-button--primary', ${n})`),
    secondary: (n = 0) => press("the secondary button", `__k.one('.k-button--secondary', ${n})`),
    back: () => press("back", "__k.one('.k-back')"),
    tab: (i) => press(`tab ${i}`, `__k.one('[role=tab]', ${i})`),
    row: (icon, n = 0) => press(`the ${icon} row`, `__k.byIcon('${icon}', ${n})`),
    shown: (what, expr, ms) => win().waitFor(what, `return !!(${expr});`, ms),
  };
}

/** Collects the shots of one walk and the manifest rows that the index page shows. */
export function shotBook(outDir, manifestName) {
  const rows = [];
  let count = 0;
  return {
    rows,
    get count() {
      return count;
    },
    note(area, screen, title) {
      if (!rows.some((r) => r.area === area && r.screen === screen)) rows.push({ area, screen, title });
      writeFileSync(join(outDir, manifestName), JSON.stringify(rows, null, 1));
    },
    file(area, screen, layout, lang) {
      count += 1;
      return join(outDir, area, `${screen}-${layout}-${lang}.png`);
    },
  };
}
