import { act, fireEvent, render, screen } from "@testing-library/react";
import { setLang } from "../../logic/i18n";
import { getState, setState, type AppState, type Outcome } from "../../logic/store";
import { flush, installTestEnv, LAYOUT_SIZES, TEST_KEY, type TestEnv } from "../../logic/testing";
import { C } from "../../theme";
import { ActivateScreen, StartScreen } from ".";
import { releaseResult, springFrames, takesOver, followOffset, dragOpacity } from "./swipe";

// jsdom has no pointer events; a mouse event with an id is all the swipe reads.
class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 0;
  }
}
window.PointerEvent ??= TestPointerEvent as unknown as typeof PointerEvent;

let env: TestEnv;
beforeEach(() => {
  vi.useFakeTimers();
  env = installTestEnv();
  setLang("en");
  Object.defineProperty(window, "innerWidth", {
    value: LAYOUT_SIZES.phone.width,
    configurable: true,
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const show = (patch: Partial<AppState>, ui = <StartScreen />) => {
  setState({ booted: true, ...patch });
  return render(ui);
};

describe("start pages", () => {
  it.each([
    ["splash", "Kestrun"],
    ["welcome1", "One key. Three devices."],
    ["welcome2", "Three fast destinations"],
    ["welcome3", "Made not to drop"],
    ["enterKey", "Enter your key"],
  ] as const)("%s shows %s", (startStep, heading) => {
    show({ startStep });
    expect(screen.getByRole("heading", { level: 1, name: heading })).toBeInTheDocument();
  });

  it.each([
    ["welcome1", "01 / 03", "1 / 3", "Next", [22, 8, 8], [C.paper, C.borderDark2, C.borderDark2]],
    ["welcome3", "03 / 03", "3 / 3", "Get started", [8, 8, 22], [C.paper, C.paper, C.paper]],
  ] as const)("%s: counter, button and progress bars", (startStep, seen, read, button, w, bg) => {
    const { container } = show({ startStep });
    expect(screen.getByText(seen)).toHaveAttribute("aria-hidden", "true");
    expect(screen.getByText(read)).toHaveClass("k-sr");
    screen.getByRole("button", { name: button });
    const bars = [...container.querySelectorAll<HTMLElement>(".k-welcome-bars > span")];
    expect(bars.map((b) => b.style.width)).toEqual(w.map((n) => `${n}px`));
    const probe = document.createElement("i");
    expect(bars.map((b) => b.style.background)).toEqual(
      bg.map((c) => ((probe.style.color = c), probe.style.color)),
    );
  });

  it("Next, Skip and the arrow keys move through the pages", () => {
    show({ startStep: "welcome1" });
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(getState().startStep).toBe("welcome2");
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(getState().startStep).toBe("welcome1");
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(getState().startStep).toBe("welcome1");
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(getState().startStep).toBe("welcome3");
    fireEvent.click(screen.getByRole("link", { name: "Skip" }));
    expect(getState().startStep).toBe("enterKey");
  });

  it("page 2 draws the middle door selected and t wide, the outer ones t − 10", () => {
    Object.defineProperty(window, "innerWidth", { value: 300, configurable: true });
    const { container } = show({ startStep: "welcome2" });
    const doors = [...container.querySelectorAll<HTMLElement>(".k-door")];
    const t = Math.min(96, (300 - 72) / 3);
    expect(doors.map((d) => parseFloat(d.style.width))).toEqual([t - 10, t, t - 10]);
  });
});

describe("swipe rules", () => {
  it("takes over only a clearly horizontal drag", () => {
    expect(takesOver(13, 8)).toBe(true);
    expect(takesOver(12, 0)).toBe(false);
    expect(takesOver(30, 21)).toBe(false);
  });

  it("follows a quarter of a right drag on page 1 only, and fades to half at most", () => {
    expect(followOffset(100, 1)).toBe(25);
    expect(followOffset(100, 2)).toBe(100);
    expect(followOffset(-100, 1)).toBe(-100);
    expect(dragOpacity(-215, 430)).toBe(0.5);
    expect(dragOpacity(-1000, 430)).toBe(0.5);
    expect(dragOpacity(43, 430)).toBeCloseTo(0.9);
  });

  it.each([
    [-108, 0, 1, "next"],
    [-20, -0.5, 3, "next"],
    [-100, 0, 2, "stay"],
    [108, 0, 2, "back"],
    [20, 0.5, 3, "back"],
    [300, 2, 1, "stay"],
  ] as const)("dx %d, speed %d on page %d: %s", (dx, speed, page, result) => {
    expect(releaseResult(dx, speed, 430, page)).toBe(result);
  });

  it("springs back past its place once and rests at 0", () => {
    const frames = springFrames(-100);
    expect(frames[0]).toBe(-100);
    expect(frames[frames.length - 1]).toBe(0);
    expect(Math.max(...frames)).toBeGreaterThan(0);
    expect(frames.length).toBeLessThan(100);
  });

  it("a long left drag on page 3 goes to key entry; a short one stays", () => {
    show({ startStep: "welcome3" });
    const area = screen.getByTestId("welcome-swipe");
    const drag = (id: number, to: number) => {
      fireEvent.pointerDown(area, { pointerId: id, clientX: 300, clientY: 100 });
      fireEvent.pointerMove(area, { pointerId: id, clientX: 300 + to / 2, clientY: 101 });
      fireEvent.pointerMove(area, { pointerId: id, clientX: 300 + to, clientY: 102 });
      vi.advanceTimersByTime(200);
      fireEvent.pointerUp(area, { pointerId: id, clientX: 300 + to, clientY: 102 });
    };
    drag(1, -60);
    expect(getState().startStep).toBe("welcome3");
    drag(2, -120);
    expect(getState().startStep).toBe("enterKey");
  });
});

describe("key entry", () => {
  const field = () => screen.getByRole("textbox", { name: "Kestrun Key" });
  const activate = () => screen.getByRole("button", { name: "Activate" });

  it("shows typing in capitals, keeps at most 24 characters, and needs more than spaces", () => {
    show({ startStep: "enterKey" });
    expect(field()).toHaveAttribute("maxLength", "24");
    expect(field()).toHaveAttribute("placeholder", "KST-XXXX-XXXX-XXXX");
    expect(activate()).toBeDisabled();
    fireEvent.change(field(), { target: { value: "   " } });
    expect(activate()).toBeDisabled();
    fireEvent.change(field(), { target: { value: "kst-ab12" } });
    expect(field()).toHaveValue("KST-AB12");
    expect(activate()).toBeEnabled();
  });

  it("pastes a key in its written form; a paste of nothing leaves the field", async () => {
    show({ startStep: "enterKey", keyField: "KST" });
    env.clipboard.text = "  \n ";
    fireEvent.click(screen.getByRole("link", { name: "Paste from clipboard" }));
    await act(flush);
    expect(field()).toHaveValue("KST");
    env.clipboard.text = "kstab12cd34ef56";
    fireEvent.click(screen.getByRole("link", { name: "Paste from clipboard" }));
    await act(flush);
    expect(field()).toHaveValue(TEST_KEY);
  });

  it("Enter activates: a badly formed key goes straight to the refused page", async () => {
    show({ startStep: "enterKey" });
    fireEvent.change(field(), { target: { value: "KST-1" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await act(flush);
    expect(getState()).toMatchObject({ activateStep: "invalid", activateFailure: "badFormat" });
  });

  it("the website button opens the order page", async () => {
    show({ startStep: "enterKey" });
    fireEvent.click(screen.getByRole("button", { name: "Get a key on the website" }));
    await act(flush);
    expect(env.opened).toEqual([expect.stringMatching(/\/commander$/)]);
  });
});

describe("activation pages", () => {
  const activation = (patch: Partial<AppState>) => show(patch, <ActivateScreen />);

  it("checking shows the busy headline and only the masked key", () => {
    activation({ activateStep: "checking", accessKey: TEST_KEY });
    screen.getByRole("heading", { name: "Checking your key…" });
    expect(screen.getByTestId("masked-key")).toHaveTextContent("KST-••••-••••-EF56");
    expect(document.body.textContent).not.toContain("AB12");
  });

  it.each<[Outcome | null, string, boolean]>([
    [null, "This key does not match any purchase. Check each letter and number.", true],
    ["unknown", "This key does not match any purchase. Check each letter and number.", true],
    ["badFormat", "The format is KST-XXXX-XXXX-XXXX.", true],
    ["blocked", "This key has been disabled. Contact support to reopen it.", false],
    ["rateLimited", "Too many attempts. Wait a minute, then try again.", false],
    ["server", "The server could not complete the request. Try again in a moment.", false],
    ["peer", "The server could not complete the request. Try again in a moment.", false],
    ["network", "Cannot reach the server. Check your connection and try again.", false],
  ])("refused for %s: message and tip", (failure, message, tip) => {
    activation({ activateStep: "invalid", activateFailure: failure, keyField: "KST-X" });
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(screen.queryByText("Tip") !== null).toBe(tip);
    expect(screen.getByRole("textbox", { name: "Kestrun Key" })).toHaveValue("KST-X");
    expect(screen.getByRole("textbox")).toHaveAttribute("aria-invalid", "true");
  });

  it("refused: back keeps the typed key; support without a mail program offers the address", async () => {
    activation({ activateStep: "invalid", activateFailure: "unknown", keyField: "KST-X" });
    env.openFails.value = true;
    fireEvent.click(screen.getByRole("button", { name: "Contact support" }));
    await act(flush);
    screen.getByText("No mail account is set up on this device. Write to support@kestrun.test.");
    const copy = screen.getByRole("link", { name: "Copy the address" });
    expect(copy).toHaveStyle({ color: C.lantern });
    fireEvent.click(copy);
    await act(flush);
    expect(env.clipboard.text).toBe("support@kestrun.test");
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(getState()).toMatchObject({
      activateStep: "none",
      startStep: "enterKey",
      keyField: "KST-X",
    });
  });

  const device = (id: string, name: string, isCurrent = false) => ({
    id,
    name,
    addedAt: Date.UTC(2026, 10, 3),
    isCurrent,
  });

  it("device limit with no list offers only the web hint and Try again", () => {
    activation({ activateStep: "limit", limitDevices: [] });
    screen.getByText("Remove a device in My account on the website, or contact support.");
    screen.getByRole("button", { name: "Try again" });
    expect(screen.queryByRole("radio")).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove selected and continue" })).toBeNull();
  });

  it("device limit: choosing a row marks it and frees its slot; the button removes it", async () => {
    const list = [device("a1", "Work phone"), device("b2", ""), device("c3", "Tablet")];
    env.api.on("DELETE /device", { body: { devices: [], max: 3 } });
    env.api.on("GET /session", { status: 403, body: { error: "device" } });
    env.api.on("GET /devices", { body: { devices: [], max: 3 } });
    const { container } = activation({
      activateStep: "limit",
      limitDevices: list,
      accessKey: TEST_KEY,
    });
    const rows = screen.getAllByRole("radio");
    expect(rows.map((r) => r.getAttribute("aria-checked"))).toEqual(["false", "false", "false"]);
    expect(rows[1]).toHaveAccessibleName(/^—, Added on /);
    const go = screen.getByRole("button", { name: "Remove selected and continue" });
    expect(go).toBeDisabled();
    fireEvent.click(rows[2] as HTMLElement);
    expect(screen.getAllByRole("radio")[2]).toHaveAttribute("aria-checked", "true");
    expect(container.querySelector('[data-slot="freeing"]')).not.toBeNull();
    expect(screen.getByText("Remove")).toBeInTheDocument();
    fireEvent.click(go);
    await act(flush);
    expect(env.api.to("/device")[0]?.url.searchParams.get("id")).toBe("c3");
  });

  it("permission: a refused prompt keeps the page with the notice; Continue again retries", async () => {
    env.shell.fail("tunnel_prepare", "backend");
    activation({ activateStep: "permission" });
    screen.getByRole("img", {
      name: "System message (example). Kestrun wants to install its network helper.",
    });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await act(flush);
    expect(screen.getByRole("alert")).toHaveTextContent(/administrator password once/);
    expect(getState().activateStep).toBe("permission");
    env.shell.on("tunnel_prepare", () => true);
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await act(flush);
    expect(env.shell.count("tunnel_prepare")).toBe(2);
    expect(getState().activateStep).toBe("firstDestination");
  });

  it("first destination: probes, Auto off with no measurement picks the first place", async () => {
    // the door row draws once it knows its width
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(
      DOMRect.fromRect({ width: 390, height: 200 }),
    );
    activation({ activateStep: "firstDestination" });
    await act(flush);
    expect(env.shell.count("ping")).toBeGreaterThan(0);
    const auto = screen.getByRole("switch", { name: /Auto · fastest/ });
    expect(auto).toHaveAttribute("aria-checked", "true");
    fireEvent.click(auto);
    await act(flush);
    expect(getState().onboardingExitId).toBe("fr-1");
    fireEvent.click(screen.getByRole("radio", { name: /^Indonesia/ }));
    await act(flush);
    expect(getState().onboardingExitId).toBe("id-1");
    expect(screen.getByRole("radio", { name: /^Indonesia/ })).toHaveAttribute(
      "aria-checked",
      "true",
    );
  });
});
