// Writes the tray's default labels as a C++ header from the English desktop text table, so the
// English wording has one source. Usage: node tray_texts.mjs <en.desktop.ts> <out.h>
import { readFileSync, writeFileSync } from "node:fs";

const [table, out] = process.argv.slice(2);
if (!table || !out) {
  console.error("usage: tray_texts.mjs <en.desktop.ts> <out.h>");
  process.exit(2);
}
const source = readFileSync(table, "utf8");

// Only a plain string literal counts: a label built from expressions must not be guessed at.
function text(key) {
  const found = source.match(
    new RegExp(
      `"${key.replace(".", "\\.")}":\\s*("(?:[^"\\\\\\n]|\\\\.)*")(?=\\s*[,}])`,
    ),
  );
  if (!found) {
    console.error(`tray_texts: ${table} has no plain string for "${key}"`);
    process.exit(1);
  }
  return JSON.parse(found[1]);
}

// Every byte outside printable ASCII as a three-digit octal escape, which never runs on.
function cppString(value) {
  let literal = '"';
  for (const byte of Buffer.from(value, "utf8")) {
    const c = String.fromCharCode(byte);
    if (byte < 0x20 || byte > 0x7e)
      literal += "\\" + byte.toString(8).padStart(3, "0");
    else if (c === '"' || c === "\\" || c === "?") literal += "\\" + c;
    else literal += c;
  }
  return literal + '"';
}

const labels = {
  kTrayOpen: "x.trayOpen",
  kTrayDisconnect: "x.trayDisconnect",
  kTrayQuit: "x.trayQuit",
};
let header = `#pragma once
// Generated from ui/texts/en.desktop.ts by desktop/tools/tray_texts.mjs; do not edit.

namespace kestrun::desktop {

`;
for (const [name, key] of Object.entries(labels)) {
  header += `inline constexpr const char* ${name} = ${cppString(text(key))};\n`;
}
header += "\n}  // namespace kestrun::desktop\n";
writeFileSync(out, header);
