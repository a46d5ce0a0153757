// `make screenshots`, the gallery: every section of the development gallery as WebKitGTK draws it
// in the real shell (served from the gallery build with --page-dir, honoured only with
// --automation), in the three layouts and four languages, into out/screens/gallery/.
//   node screens_gallery.mjs <shell binary> <out dir> <gallery build dir>
import { appendFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { LANGS, LAYOUTS, openWindow, shotBook } from "./screens_lib.mjs";

const [shell, out, galleryDir] = process.argv.slice(2);
const langs = process.env.KESTRUN_SCREENS_LANGS ? process.env.KESTRUN_SCREENS_LANGS.split(",") : LANGS;
const log = (line) => {
  appendFileSync(join(out, "screens.log"), `${new Date().toISOString()} gallery: ${line}\n`);
  console.log(`screens: gallery: ${line}`);
};
const book = shotBook(out, ".manifest-gallery.json");
const page = (query) => `kestrun://app/gallery.html?${new URLSearchParams(query)}`;
const ready = (selector) =>
  `return document.readyState === 'complete' && document.fonts.status === 'loaded' && !!document.querySelector(${JSON.stringify(selector)});`;

const w = await openWindow(shell, [`--page-dir=${galleryDir}`]);
try {
  await w.navigate(page({ reduced: "1" }));
  await w.waitFor("the gallery", ready("[data-section]"));
  const sections = await w.sync("return [...document.querySelectorAll('[data-section]')].map(e => [e.dataset.section, (e.querySelector('h2, h1') || {}).textContent || e.dataset.section]);");
  log(`${sections.length} sections`);
  // Every section stands still (reduced motion); the arch is taken once more in motion, since its
  // busy wave and lit breath only show there.
  const shots = [
    ...sections.map(([section, title]) => ({ section, name: section, title: `Gallery: ${title}`, reduced: "1" })),
    { section: "arch", name: "arch-motion", title: "Gallery: arch (in motion)", reduced: "0" },
  ];
  for (const { section, name, title, reduced } of shots) {
    book.note("gallery", name, title);
    for (const layout of LAYOUTS) {
      await w.resize(layout.width, layout.height);
      for (const lang of langs) {
        await w.navigate(page({ reduced, lang, section }));
        await w.waitFor(section, ready(`[data-section='${section}']`));
        await w.settle(reduced === "1" ? 250 : 1500);
        await w.screenshot(book.file("gallery", name, layout.name, lang));
      }
    }
  }
} catch (e) {
  log(`failed: ${e && e.stack ? e.stack : e}`);
  process.exitCode = 1;
} finally {
  await w.close();
  const counted = join(out, ".count");
  const before = existsSync(counted) ? Number(readFileSync(counted, "utf8").trim()) : 0;
  writeFileSync(join(out, ".count"), String(before + book.count));
  log(`${book.count} shots`);
}
