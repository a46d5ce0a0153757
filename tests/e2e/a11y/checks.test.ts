// The accessibility checks on a small screen: a Back arrow in the header, a switch row, a Send
// button pinned below, and the tab bar; each case spoils one thing a screen reader would meet.
import { checkScreen, type AxNode, type Control } from "./checks";

const ON = ["showing", "focusable", "enabled", "sensitive"];

function node(path: string, role: string, name: string, rect: number[], states = ON): AxNode {
  return { path, role, name, states, rect, depth: 2 };
}
function control(text: string, rect: number[], more: Partial<Control> = {}): Control {
  return {
    tag: "button",
    type: "",
    rect,
    columns: [],
    band: 1,
    text,
    label: "",
    placeholder: "",
    disabled: false,
    readOnly: false,
    switchOn: null,
    tab: false,
    tabLit: null,
    textLink: false,
    row: false,
    checkMark: false,
    paneDot: false,
    choice: false,
    chosen: false,
    group: -1,
    ...more,
  };
}

// The document sits 10 px into the window: pairing works in the page's own coordinates.
const DOC = {
  path: "/doc",
  role: "document web",
  name: "Kestrun",
  states: ["showing"],
  rect: [0, 10, 430, 820],
  depth: 0,
};

function fixture() {
  const nodes: AxNode[] = [
    DOC,
    node("/back", "push button", "Back", [10, 12, 44, 44]),
    node("/kill", "toggle button", "Kill switch, On", [20, 110, 390, 68], [...ON, "checked"]),
    node("/send", "push button", "Send", [20, 665, 390, 52]),
    node("/home", "page tab", "Home", [0, 766, 215, 56], [...ON, "selected"]),
    node("/help", "page tab", "Help", [215, 766, 215, 56]),
  ];
  const controls: Control[] = [
    control("", [10, 2, 44, 44], { band: 0 }),
    control("Kill switch", [20, 100, 390, 68], { row: true, switchOn: true }),
    control("Send", [20, 655, 390, 52], { band: 2 }),
    control("Home", [0, 756, 215, 56], { band: 3, tab: true, tabLit: true }),
    control("Help", [215, 756, 215, 56], { band: 3, tab: true, tabLit: false }),
  ];
  // A round of Tab, and the first stop again.
  const stops: (AxNode | null)[] = [1, 2, 3, 4, 5, 1].map((i) => ({
    ...(nodes[i] as AxNode),
    inPage: true,
  }));
  return {
    nodes,
    fresh: nodes.map((n) => ({ ...n })),
    controls,
    stops,
    texts: ["Back", "Send", "{place} is under maintenance"],
  };
}
type Fixture = ReturnType<typeof fixture>;
const at = <T>(list: T[], i: number) => list[i] as T;

describe("checkScreen", () => {
  it("finds nothing where a screen reader meets what the eye meets", () => {
    expect(checkScreen(fixture())).toEqual([]);
  });

  it.each<[string, (f: Fixture) => void, RegExp]>([
    [
      "a name that drops the text shown",
      (f) => (at(f.nodes, 3).name = "Submit"),
      /“Submit”\): the name does not hold the text shown, “Send”/,
    ],
    [
      "an icon-only control named by its icon",
      (f) => (at(f.nodes, 1).name = "arrow-left"),
      /no text of this language/,
    ],
    ["an unnamed control", (f) => (at(f.nodes, 1).name = ""), /: no name/],
    [
      "a switch read as a plain button",
      (f) => (at(f.nodes, 2).role = "push button"),
      /read as push button, shown as a switch/,
    ],
    [
      "a switch drawn on, read as off",
      (f) => (at(f.nodes, 2).states = ON),
      /drawn on, read as off/,
    ],
    [
      "the lit tab not selected",
      (f) => (at(f.nodes, 4).states = ON),
      /the lit tab is not selected/,
    ],
    [
      "a control drawn enabled, read as disabled",
      (f) => (at(f.nodes, 3).states = ["showing"]),
      /read as disabled/,
    ],
    [
      "a control missing from the tree",
      (f) => f.nodes.splice(3, 1),
      /nothing in the accessibility tree at its place/,
    ],
    [
      "a name changed without telling",
      (f) => (at(f.fresh, 2).name = "Kill switch, Off"),
      /“Kill switch, On” \[[a-z ]+\]: so a screen reader knows it, yet asked anew it is toggle button “Kill switch, Off”/,
    ],
    [
      "Back reached after the content",
      (f) => f.stops.push(...f.stops.splice(0, 1)),
      /leaves the screen's order at stop 1: went Kill switch → Send → Home → Help → Back/,
    ],
    ["a control Tab never reaches", (f) => f.stops.splice(2, 1), /send.*not reached with Tab/i],
    [
      "a Tab stop on something that is no control",
      (f) =>
        f.stops.splice(1, 0, {
          ...node("/div", "section", "", [0, 0, 1, 1]),
          inPage: true,
        }),
      /Tab stops on section “”, which is no control/,
    ],
  ])("%s", (_, spoil, finding) => {
    const f = fixture();
    spoil(f);
    const findings = checkScreen(f);
    expect(
      findings.some((line) => finding.test(line)),
      findings.join("\n"),
    ).toBe(true);
  });

  it("the focus leaving for the window's own widgets between rounds is no finding", () => {
    const f = fixture();
    f.stops.splice(5, 0, {
      ...node("/filler", "filler", "", [0, 0, 430, 830]),
      inPage: false,
    });
    expect(checkScreen(f)).toEqual([]);
  });

  it("reads columns side by side one after the other: the side navigation, then the screen", () => {
    const side = control("Home", [0, 300, 200, 44], {
      columns: [0],
      tab: true,
      tabLit: true,
    });
    const top = control("Send", [220, 10, 200, 52], { columns: [1] });
    const nodes = [
      DOC,
      node("/side", "page tab", "Home", [0, 310, 200, 44], [...ON, "selected"]),
      node("/top", "push button", "Send", [220, 20, 200, 52]),
    ];
    const stop = (i: number) => ({ ...(nodes[i] as AxNode), inPage: true });
    const base = { nodes, controls: [side, top], texts: [] };
    expect(checkScreen({ ...base, stops: [stop(1), stop(2), stop(1)] })).toEqual([]);
    expect(checkScreen({ ...base, stops: [stop(2), stop(1), stop(2)] })).toEqual([
      "Tab order leaves the screen's order at stop 1: went Send → Home; the screen reads Home → Send",
    ]);
  });
});
