// Writes out/screens/index.html: one row per screen or state, its shots side by side (three layouts
// × four languages), grouped by area, from the manifests the screenshot walks leave.
//   node screens_index.mjs <out/screens>
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { LANGS, LAYOUTS } from "./screens_lib.mjs";

const [dir] = process.argv.slice(2);
const read = (name) => (existsSync(join(dir, name)) ? JSON.parse(readFileSync(join(dir, name), "utf8")) : []);
const rows = [...read(".manifest.json"), ...read(".manifest-gallery.json")];
const missed = read(".missed.json");
const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

const areas = [...new Set(rows.map((r) => r.area))];
const cells = (r) =>
  (r.files ?? LAYOUTS.flatMap((l) => LANGS.map((g) => `${r.area}/${r.screen}-${l.name}-${g}.png`))).map((f) => {
    const label = f.slice(f.lastIndexOf("/") + 1 + r.screen.length + 1, -4);
    return existsSync(join(dir, f))
      ? `<figure><a href="${esc(f)}"><img src="${esc(f)}" loading="lazy" alt="${esc(`${r.screen} ${label}`)}"></a><figcaption>${esc(label)}</figcaption></figure>`
      : `<figure class="none"><div>not taken</div><figcaption>${esc(label)}</figcaption></figure>`;
  });

const html = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Kestrun screens</title>
<style>
  body { font: 14px system-ui, sans-serif; margin: 16px; background: #f3f3f0; color: #111; }
  h2 { margin: 28px 0 8px; border-bottom: 1px solid #ccc; }
  .row { margin: 12px 0 20px; }
  .row h3 { margin: 0 0 6px; font-size: 15px; }
  .row h3 code { color: #666; font-weight: normal; }
  .shots { display: flex; gap: 8px; overflow-x: auto; align-items: flex-start; }
  figure { margin: 0; text-align: center; }
  img { height: 300px; display: block; border: 1px solid #bbb; background: #000; }
  figcaption { font-size: 11px; color: #555; }
  .none div { width: 150px; height: 300px; display: grid; place-items: center; border: 1px dashed #c33; color: #c33; }
  nav a { margin-right: 12px; }
</style></head><body>
<h1>Kestrun in the real window</h1>
<p>${rows.length} screens and states; layouts ${LAYOUTS.map((l) => `${l.name} ${l.width}×${l.height}`).join(", ")}; languages ${LANGS.join(", ")}. Click a shot for full size.</p>
<nav>${areas.map((a) => `<a href="#${esc(a)}">${esc(a)}</a>`).join("")}</nav>
${areas
  .map(
    (a) => `<h2 id="${esc(a)}">${esc(a)}</h2>
${rows
  .filter((r) => r.area === a)
  .map((r) => `<div class="row"><h3>${esc(r.title)} <code>${esc(r.screen)}</code></h3><div class="shots">${cells(r).join("")}</div></div>`)
  .join("\n")}`,
  )
  .join("\n")}
${missed.length ? `<h2>Not reached in this run</h2><ul>${missed.map((m) => `<li>${esc(m)}</li>`).join("")}</ul>` : ""}
</body></html>
`;
writeFileSync(join(dir, "index.html"), html);
const taken = (html.match(/<img /g) ?? []).length;
console.log(`screens: ${taken} shots of ${rows.length} screens and states; index: ${join(dir, "index.html")}`);
