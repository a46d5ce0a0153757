import { watchAccessibleNames } from "./accessibleNames";

/** The page as a fixture: a labelled control, one named by its text, one with a role, plain text. */
function page() {
  document.body.innerHTML = `
    <div id="root">
      <button id="arch" aria-label="Not protected yet" aria-pressed="false"><svg></svg></button>
      <button id="next"><span><span>Next</span></span></button>
      <button id="door" role="radio" aria-checked="false" aria-label="France, measuring…"><span>measuring…</span></button>
      <p id="time">00:01</p>
    </div>`;
  const roles: string[] = [];
  const stop = watchAccessibleNames(document.body);
  // What WebKit sees: each role change on a control (it rebuilds that control's accessible).
  const spy = new MutationObserver((records) =>
    records.forEach((r) => roles.push((r.target as Element).id)),
  );
  spy.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["role"] });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { roles, flush, stop: () => (stop(), spy.disconnect()) };
}
const el = (id: string) => document.getElementById(id) as HTMLElement;
const inner = (id: string, selector: string) => el(id).querySelector(selector) as HTMLElement;

describe("watchAccessibleNames", () => {
  it.each<[string, () => void, string[]]>([
    ["a new label", () => el("arch").setAttribute("aria-label", "Connecting…"), ["arch"]],
    [
      "new text in a control named by its text",
      () => (el("next").textContent = "Get started"),
      ["next"],
    ],
    [
      "new text inside a text node",
      () => ((inner("next", "span span").firstChild as Text).data = "Get started"),
      ["next"],
    ],
    [
      "new text in a control named by its label",
      () => (inner("door", "span").textContent = "1 ms"),
      [],
    ],
    ["a state, not a name", () => el("arch").setAttribute("aria-pressed", "true"), []],
    ["text outside any control", () => (el("time").textContent = "00:02"), []],
    ["a control added", () => el("root").append(document.createElement("button")), []],
  ])("%s: renews %j", async (_, change, renewed) => {
    const p = page();
    change();
    await p.flush();
    // A renewal sets a role and puts the old one back: two records per control.
    expect([...new Set(p.roles)]).toEqual(renewed);
    p.stop();
  });

  it("puts each control's own role back", async () => {
    const p = page();
    el("door").setAttribute("aria-label", "France, 1 ms");
    el("arch").setAttribute("aria-label", "Connecting…");
    await p.flush();
    expect(el("door").getAttribute("role")).toBe("radio");
    expect(el("arch").hasAttribute("role")).toBe(false);
    p.stop();
  });
});
