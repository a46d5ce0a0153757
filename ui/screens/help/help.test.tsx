import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { back, currentPath, navigate, resetNavigation } from "../../nav";
import { stopTimers } from "../../logic/boot";
import { setLang } from "../../logic/i18n";
import { getState, setState, type AppState } from "../../logic/store";
import { advance, installTestEnv, type TestEnv } from "../../logic/testing";
import { SUPPORT_EMAIL } from "../../logic";
import { setReducedMotion } from "../../theme";
import { HelpDetail, HelpListScreen } from ".";

let env: TestEnv;

beforeEach(() => {
  vi.useFakeTimers();
  env = installTestEnv();
  setLang("en");
  resetNavigation("/help");
});
afterEach(() => {
  stopTimers();
  vi.useRealTimers();
});

const press = async (el: HTMLElement): Promise<void> => {
  fireEvent.click(el);
  await act(() => advance(0));
};
const articleRows = (): string[] =>
  screen
    .queryAllByRole("button")
    .map((b) => b.getAttribute("aria-label") ?? "")
    .filter((n) => n !== "" && !n.startsWith("Talk to us"));

describe("HelpListScreen", () => {
  it.each([
    ["", 5, "How to use Kestrun, Connect in three taps"],
    ["  DIAG  ", 1, "Run diagnostics, Check key, line and tunnel"],
    ["privacy in", 1, "What is stored, Privacy in plain words"],
    ["zzz", 0, null],
  ])("query %j keeps %i articles", (query, count, first) => {
    setState({ helpQuery: query });
    render(<HelpListScreen />);
    expect(articleRows()).toHaveLength(count);
    expect(articleRows()[0] ?? null).toBe(first);
    expect(
      screen.getByRole("button", { name: /^Talk to us\W*We answer in English and French$/ }),
    ).toBeInTheDocument();
  });

  it("typing sets the query that stays for the next visit", () => {
    const { unmount } = render(<HelpListScreen />);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search the help" }), {
      target: { value: "slow" },
    });
    expect(getState().helpQuery).toBe("slow");
    unmount();
    render(<HelpListScreen />);
    expect(screen.getByRole("searchbox")).toHaveValue("slow");
    expect(articleRows()).toEqual(["It is slow, Make it faster"]);
  });

  it.each([
    ["Run diagnostics, Check key, line and tunnel", "/help/diag", true],
    ["It is slow, Make it faster", "/help/slow", false],
    [/^Talk to us\W*We answer in English and French$/, "/help/contact", false],
  ] as [string | RegExp, string, boolean][])(
    "%s clears the support state and opens %s",
    async (name, path, probes) => {
      setState({ supportSent: true, supportMailUnavailable: true });
      render(<HelpListScreen />);
      const pings = env.shell.count("ping");
      await press(screen.getByRole("button", { name }));
      expect(currentPath()).toBe(path);
      expect(getState()).toMatchObject({ supportSent: false, supportMailUnavailable: false });
      expect(env.shell.count("ping") > pings).toBe(probes);
    },
  );
});

describe("article pages", () => {
  const badges = (): string[] =>
    [...document.querySelectorAll(".k-step-badge")].map((b) => b.textContent ?? "");

  it.each([
    ["use", "How to use Kestrun", false, []],
    ["fail", "It does not connect", false, ["1", "2", "3"]],
    ["slow", "It is slow", true, ["1", "2", "3", "4"]],
    ["nonsense", "It is slow", true, ["1", "2", "3", "4"]],
  ])("%s: titled %s, intro %s, badges %j", (id, title, intro, expected) => {
    render(<HelpDetail id={id} />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(title);
    expect(screen.queryByText("Most slow connections get better in a minute.") !== null).toBe(
      intro,
    );
    expect(badges().slice(0, expected.length)).toEqual(expected);
    if (expected.length === 0) expect(badges()).toEqual([]);
    // no line after the last step
    const lines = document.querySelectorAll(".k-step-line").length;
    expect(lines).toBe(Math.max(0, badges().length - 1));
  });

  it("steps move in one after another, and stand still with reduced motion", () => {
    const { unmount } = render(<HelpDetail id="slow" />);
    const steps = [...document.querySelectorAll<HTMLElement>(".k-step")];
    expect(steps.map((s) => s.style.animationDelay)).toEqual(["0ms", "40ms", "80ms", "120ms"]);
    expect(steps.every((s) => s.classList.contains("k-step--enter"))).toBe(true);
    unmount();
    setReducedMotion(true);
    render(<HelpDetail id="slow" />);
    expect(document.querySelector(".k-step--enter")).toBeNull();
    setReducedMotion(null);
  });

  it("No replaces the article by the contact page; back then lands on the list", async () => {
    navigate("/help/slow");
    const { rerender } = render(<HelpDetail />);
    await press(screen.getByRole("button", { name: "No" }));
    expect(currentPath()).toBe("/help/contact");
    rerender(<HelpDetail />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Contact support");
    back();
    expect(currentPath()).toBe("/help");
  });

  it("Yes goes back", async () => {
    navigate("/help/fail");
    render(<HelpDetail />);
    await press(screen.getByRole("button", { name: "Yes" }));
    expect(currentPath()).toBe("/help");
  });
});

describe("diagnostics", () => {
  const checks = (): string[] =>
    within(document.querySelector("section") as HTMLElement)
      .getAllByRole("group")
      .map((g) => g.getAttribute("aria-label") ?? "");

  it.each<[string, Partial<AppState>, string, string]>([
    [
      "offline, disconnected, valid key",
      { offline: true, quotaKnown: true, link: "off", latency: {} },
      "3 / 6",
      "Something needs attention",
    ],
    [
      "all well",
      { offline: false, quotaKnown: true, link: "on", latency: { fr: 42 }, exitId: "fr" },
      "6 / 6",
      "Everything looks fine",
    ],
  ])("%s", (_name, state, count, verdict) => {
    setState(state);
    render(<HelpDetail id="diag" />);
    const summary = screen.getByRole("status");
    expect(summary).toHaveTextContent(count);
    expect(summary).toHaveTextContent(verdict);
    expect(checks()).toHaveLength(6);
  });

  it("reads each check with its state and detail, live as the state changes", () => {
    setState({ offline: true, quotaKnown: true, link: "off", latency: {} });
    render(<HelpDetail id="diag" />);
    expect(checks()[0]).toBe("Internet: Error");
    expect(checks()[1]).toBe("Key valid: On");
    expect(checks()[5]).toBe("Kill switch: On, Off");
    act(() => setState({ offline: false }));
    expect(checks()[0]).toBe("Internet: On");
    expect(screen.getByRole("status")).toHaveTextContent("4 / 6");
  });

  it.each([
    ["off", "Off"],
    ["error", "Error"],
    ["busy", "Connecting"],
  ])("the tunnel check of a %s link reads %s", (link, detail) => {
    setState({ link: link as AppState["link"] });
    render(<HelpDetail id="diag" />);
    expect(checks()[3]).toMatch(new RegExp(`, ${detail}$`));
  });

  it("sends the report, then reads Done; a missing mail program shows the address", async () => {
    render(<HelpDetail id="diag" />);
    await press(screen.getByRole("button", { name: "Send report to support" }));
    expect(env.opened[0]).toMatch(/^mailto:/);
    expect(decodeURIComponent(env.opened[0] ?? "")).toContain("Run diagnostics");
    expect(screen.getByRole("button", { name: "Done" })).toBeDisabled();
    act(() => setState({ supportSent: false }));
    env.openFails.value = true;
    await press(screen.getByRole("button", { name: "Send report to support" }));
    expect(screen.getByText(new RegExp(`Write to ${SUPPORT_EMAIL}`))).toBeInTheDocument();
  });
});

describe("contact page", () => {
  it("opens with Connection chosen and diagnostics attached, and sends what was chosen", async () => {
    render(<HelpDetail id="contact" />);
    const topics = screen.getAllByRole("radio");
    expect(topics.map((r) => r.textContent)).toEqual(["Key", "Connection", "Payment", "Other"]);
    expect(screen.getByRole("radio", { name: "Connection" })).toHaveAttribute(
      "aria-checked",
      "true",
    );
    expect(screen.getByRole("switch", { name: "Attach diagnostics, On" })).toBeInTheDocument();
    await press(screen.getByRole("radio", { name: "Payment" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Your message" }), {
      target: { value: "Hello there" },
    });
    await press(screen.getByRole("switch", { name: "Attach diagnostics, On" }));
    await press(screen.getByRole("button", { name: "Send" }));
    const mail = decodeURIComponent(env.opened[0] ?? "");
    expect(mail).toContain("Payment");
    expect(mail).toContain("Hello there");
    expect(mail).not.toContain("---");
    expect(screen.getByRole("button", { name: "Done" })).toBeDisabled();
  });

  it("clears a stale Done when shown", () => {
    setState({ supportSent: true });
    render(<HelpDetail id="contact" />);
    expect(screen.getByRole("button", { name: "Send" })).toBeEnabled();
  });

  it("without a mail program: the address, and a copy link that then reads Done", async () => {
    env.openFails.value = true;
    render(<HelpDetail id="contact" />);
    await press(screen.getByRole("button", { name: "Send" }));
    expect(screen.getByRole("button", { name: "Send" })).toBeEnabled();
    expect(
      screen.getByText(`No mail account is set up on this device. Write to ${SUPPORT_EMAIL}.`),
    ).toBeInTheDocument();
    await press(screen.getByRole("link", { name: "Copy the address" }));
    expect(env.clipboard.text).toBe(SUPPORT_EMAIL);
    expect(screen.getByRole("link", { name: "Done" })).toBeInTheDocument();
  });
});
