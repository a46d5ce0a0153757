// Turns `go test -json` on standard input into a JUnit report (one case per test and subtest),
// echoing the tests' own output so a failure reads as it would from `go test`.
//   go test -json ./... | node go-junit.mjs SUITE REPORT.xml
import { writeFileSync } from "node:fs";
import { createInterface } from "node:readline";

const [suite, report] = process.argv.slice(2);
const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
const output = new Map();
const cases = [];
let broken = false;

for await (const line of createInterface({ input: process.stdin })) {
  let e;
  try {
    e = JSON.parse(line);
  } catch {
    process.stdout.write(`${line}\n`); // the build's own errors come as plain text
    broken = true;
    continue;
  }
  const key = `${e.Package} ${e.Test ?? ""}`;
  if (e.Action === "output") {
    process.stdout.write(e.Output);
    output.set(key, (output.get(key) ?? "") + e.Output);
  } else if (["pass", "fail", "skip"].includes(e.Action)) {
    if (!e.Test) {
      // A package that failed without a failing test (a build error, a panic at start) still fails.
      if (e.Action === "fail" && !cases.some((c) => c.pkg === e.Package && c.action === "fail"))
        cases.push({ pkg: e.Package, name: "(package)", action: "fail", time: e.Elapsed ?? 0, out: output.get(key) ?? "" });
      continue;
    }
    cases.push({ pkg: e.Package, name: e.Test, action: e.Action, time: e.Elapsed ?? 0, out: output.get(key) ?? "" });
  }
}
if (broken && !cases.some((c) => c.action === "fail")) cases.push({ pkg: suite, name: "(build)", action: "fail", time: 0, out: "" });

const body = cases
  .map((c) => {
    const inner =
      c.action === "fail" ? `<failure message="failed">${esc(c.out)}</failure>` : c.action === "skip" ? "<skipped/>" : "";
    return `<testcase classname="${esc(c.pkg)}" name="${esc(c.name)}" time="${c.time}">${inner}</testcase>`;
  })
  .join("\n");
writeFileSync(report, `<testsuite name="${esc(suite)}">\n${body}\n</testsuite>\n`);
process.exit(cases.some((c) => c.action === "fail") || cases.length === 0 ? 1 : 0);
