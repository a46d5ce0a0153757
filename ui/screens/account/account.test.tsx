import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { setLang } from "../../logic/i18n";
import { getState, setState, type AppState, type DeviceRecord } from "../../logic/store";
import { flush, installTestEnv, TEST_KEY, type TestEnv } from "../../logic/testing";
import { currentPath, navigate, PATHS, resetNavigation } from "../../nav";
import { C } from "../../theme";
import {
  DevicesScreen,
  KeyAccountScreen,
  KeyDetailsScreen,
  TabletAccountList,
  TabletAccountPane,
} from ".";

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 11, 13, 12);
let env: TestEnv;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  env = installTestEnv();
  setLang("en");
  resetNavigation();
  env.api.on("GET /devices", { body: { devices: [], max: 3 } });
});
afterEach(() => vi.useRealTimers());

const keyed = (patch: Partial<AppState> = {}) =>
  setState({ booted: true, accessKey: TEST_KEY, quotaKnown: true, ...patch });

const rgb = (c: string): string => {
  const el = document.createElement("i");
  el.style.color = c;
  return el.style.color;
};

const device = (id: string, name: string, isCurrent = false): DeviceRecord => ({
  id,
  name,
  addedAt: isCurrent ? null : Date.UTC(2026, 10, 3),
  isCurrent,
});

describe("key ticket", () => {
  it.each([
    ["no end date", { expiresAt: null }, "∞", "days", "Active", C.paper],
    ["one day left", { expiresAt: NOW + DAY / 2 }, "1", "day", "1 day", C.paper],
    ["twelve days", { expiresAt: NOW + 12 * DAY }, "12", "days", "12 days", C.paper],
    ["expired", { expiresAt: NOW - DAY, keyExpired: true }, "0", "days", "0 days", C.borderDark],
  ] as const)("%s", (_, patch, number, unit, read, background) => {
    keyed(patch);
    render(<KeyAccountScreen />);
    const ticket = screen.getByRole("img", { name: read });
    expect(ticket.style.background).toBe(rgb(background));
    expect(screen.getByTestId("ticket-number")).toHaveTextContent(number);
    expect(within(ticket).getByText(unit)).toBeInTheDocument();
    expect(ticket.style.width).toBe("124px");
    expect(ticket.style.height).toBe(`${Math.round(1.3 * 124)}px`);
  });

  it.each([
    ["ru", 2, "дня"],
    ["ru", 12, "дней"],
    ["fr", 0, "jour"],
  ] as const)(
    "in %s, %i days: the ticket's unit takes the count's plural form",
    (lang, days, unit) => {
      setLang(lang);
      keyed(
        days === 0
          ? { expiresAt: NOW - DAY, keyExpired: true }
          : { expiresAt: NOW + (days - 0.5) * DAY },
      );
      render(<KeyAccountScreen />);
      expect(screen.getByTestId("ticket-number")).toHaveTextContent(String(days));
      expect(screen.getByText(unit)).toBeInTheDocument();
    },
  );

  it("shows the masked key, the status chip and 3 slots for more than 3 devices", () => {
    keyed({ expiresAt: NOW - DAY, keyExpired: true, deviceCount: 5 });
    const { container } = render(<KeyAccountScreen />);
    expect(screen.getAllByText("KST-••••-••••-EF56").length).toBeGreaterThan(0);
    expect(document.body.textContent).not.toContain("AB12");
    screen.getByText("Your key has expired");
    screen.getByText("5 of 3 devices");
    const slots = [...container.querySelectorAll("[data-slot]")].map((s) =>
      s.getAttribute("data-slot"),
    );
    expect(slots).toEqual(["filled", "filled", "filled"]);
  });
});

describe("account rows", () => {
  it.each([
    [/^My key/, "/account/key"],
    [/^Devices/, "/account/devices"],
    [/^Settings, Kill switch, network, apps, auto-connect/, "/account/settings"],
    [/^Updates, Version 0\.1\.0 · build 1/, "/account/updates"],
  ])("%s goes to %s", (name, path) => {
    keyed();
    render(<KeyAccountScreen />);
    fireEvent.click(screen.getByRole("button", { name }));
    expect(currentPath()).toBe(path);
  });

  it("Business opens the contact page; the list is fetched when the screen opens", async () => {
    keyed();
    render(<KeyAccountScreen />);
    await act(flush);
    expect(env.api.to("/devices")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: /^Business/ }));
    expect(env.navigations).toEqual(["/help/contact"]);
  });

  it("the tablet list uses the shorter settings subtitle and a 150 wide ticket", () => {
    keyed();
    render(<TabletAccountList />);
    screen.getByRole("button", { name: "Settings, Kill switch, network, apps" });
    expect(screen.getByRole("img", { name: "Active" }).style.width).toBe("150px");
  });
});

describe("key details", () => {
  it("Show reveals and masks again; leaving masks it for the next visit", () => {
    keyed();
    const { unmount } = render(<KeyDetailsScreen />);
    const box = screen.getByTestId("key-box-key");
    expect(box).toHaveTextContent("KST-••••-••••-EF56");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(box).toHaveTextContent(TEST_KEY);
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(box).toHaveTextContent("KST-••••-••••-EF56");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    unmount();
    expect(getState().keyRevealed).toBe(false);
  });

  it("the landscape pane shows the key in full after Show, and masks it when its pane is left", () => {
    keyed();
    const { rerender, unmount } = render(<TabletAccountPane pane="key" />);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(screen.getByTestId("key-box-key")).toHaveTextContent("KST-••••-••••-EF56");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(screen.getByTestId("key-box-key")).toHaveTextContent(TEST_KEY);
    rerender(<TabletAccountPane pane="key" />);
    expect(screen.getByTestId("key-box-key")).toHaveTextContent(TEST_KEY);
    rerender(<TabletAccountPane pane="devices" />);
    expect(getState().keyRevealed).toBe(false);
    rerender(<TabletAccountPane pane="key" />);
    expect(screen.getByTestId("key-box-key")).toHaveTextContent("KST-••••-••••-EF56");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    unmount();
    expect(getState().keyRevealed).toBe(false);
  });

  it("a live switch of layout on the key's screen keeps the key as it was; leaving masks it", () => {
    const size = (width: number, height: number) =>
      Object.assign(window, { innerWidth: width, innerHeight: height });
    const [w, h] = [window.innerWidth, window.innerHeight];
    try {
      keyed();
      size(430, 820);
      navigate(PATHS.key);
      const { rerender } = render(<KeyDetailsScreen />);
      fireEvent.click(screen.getByRole("button", { name: "Show" }));
      // The window grows into the landscape layout: its pane takes the same path over.
      size(1100, 760);
      rerender(<TabletAccountPane pane="key" />);
      expect(screen.getByTestId("key-box-key")).toHaveTextContent(TEST_KEY);
      size(430, 820);
      rerender(<KeyDetailsScreen />);
      expect(screen.getByTestId("key-box-key")).toHaveTextContent(TEST_KEY);
      navigate(PATHS.account);
      rerender(<KeyAccountScreen />);
      expect(getState().keyRevealed).toBe(false);
    } finally {
      size(w, h);
    }
  });

  it("Copy puts the key on the clipboard and reads Key copied for 2000 ms; a refusal is silent", async () => {
    keyed();
    render(<KeyDetailsScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await act(flush);
    expect(env.clipboard.text).toBe(TEST_KEY);
    screen.getByRole("button", { name: "Key copied" });
    await act(() => vi.advanceTimersByTimeAsync(2000));
    screen.getByRole("button", { name: "Copy" });
    env.clipboard.fail = true;
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await act(flush);
    screen.getByRole("button", { name: "Copy" });
  });

  it.each([
    [
      "no end date, quota unknown",
      { expiresAt: null, quotaKnown: false },
      "—",
      "Key not activated",
    ],
    [
      "one day, unlimited",
      { expiresAt: NOW + DAY / 2, quotaUnlimited: true, usedBytes: 2_500_000_000 },
      /· 1 day$/,
      "Unlimited · 2.50 GB used",
    ],
    [
      "quota",
      { expiresAt: NOW + 30 * DAY, quotaBytes: 50e9, usedBytes: 12.5e9 },
      /· 30 days$/,
      "12.5 GB / 50.0 GB",
    ],
  ] as const)("facts: %s", (_, patch, end, data) => {
    keyed(patch);
    render(<KeyDetailsScreen />);
    expect(screen.getByRole("group", { name: /^Ends/ })).toHaveTextContent(end);
    expect(screen.getByRole("group", { name: /^Data this period/ })).toHaveTextContent(data);
  });

  it("shows the disabled notice only for a blocked key that has not expired; Renew opens the account page", async () => {
    keyed({ quotaBlocked: true });
    const { unmount } = render(<KeyDetailsScreen />);
    screen.getByText("This key has been disabled. Contact support to reopen it.");
    fireEvent.click(screen.getByRole("button", { name: "Renew on the website" }));
    await act(flush);
    expect(env.opened).toEqual([expect.stringMatching(/\/compte$/)]);
    unmount();
    keyed({ quotaBlocked: true, keyExpired: true });
    render(<KeyDetailsScreen />);
    expect(screen.queryByText(/has been disabled/)).toBeNull();
  });

  it("back goes to the account screen when opened directly", () => {
    keyed();
    navigate("/account/key");
    render(<KeyDetailsScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(currentPath()).toBe("/account");
  });
});

describe("devices", () => {
  it.each([
    ["no list: this machine alone", [], ["Linux PC"], 1],
    [
      "two devices",
      [device("me", "Laptop", true), device("a", "Work phone")],
      ["Laptop", "Work phone"],
      1,
    ],
    [
      "three devices",
      [device("me", "Laptop", true), device("a", "Work phone"), device("b", "")],
      ["Laptop", "Work phone", "—"],
      0,
    ],
  ] as const)("%s", async (_, devices, names, free) => {
    keyed({ devices: [...devices], deviceCount: devices.length });
    // the fetch fails, so the list shown is the one in the state
    env.api.on("GET /devices", { status: 500, body: { error: "server" } });
    render(<DevicesScreen />);
    await act(flush);
    const rows = screen.getAllByRole("group").filter((g) => g.classList.contains("k-row"));
    const titles = rows.map((r) => r.querySelector(".k-row-text > span")?.textContent);
    expect(titles).toEqual([...names, ...Array(free).fill("Free slot")]);
    expect(screen.getAllByText("This computer")).toHaveLength(1);
    expect(screen.getByText("Connected now")).toBeInTheDocument();
  });

  it("Remove removes at once; a refusal shows its text under the list and keeps the list", async () => {
    const list = [device("me", "Laptop", true), device("a", "Work phone")];
    // A failed connection's notice stands in the state: it is not the device list's to show.
    keyed({ devices: list, deviceCount: 2, notice: { key: "x.tunnelFail" } });
    env.api.on("GET /devices", { status: 500, body: { error: "server" } });
    env.api.on("DELETE /device", { status: 429, body: { error: "rate" } });
    render(<DevicesScreen />);
    await act(flush);
    expect(screen.queryByRole("status")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove, Work phone" }));
    await act(flush);
    expect(env.api.to("/device")[0]?.url.searchParams.get("id")).toBe("a");
    expect(screen.getByRole("status")).toHaveTextContent("Too many attempts");
    screen.getByText("Work phone");
  });
});

describe("tablet landscape pane", () => {
  it("key pane by default, devices pane on its path, with the row marked", () => {
    keyed({ devices: [device("me", "Laptop", true)] });
    navigate("/account/devices");
    render(<TabletAccountPane />);
    screen.getByRole("heading", { level: 2, name: "Devices" });
    screen.getByText("This tablet");
    expect(screen.getByRole("tab", { name: /^Devices/ })).toHaveAttribute("aria-selected", "true");
    fireEvent.click(screen.getByRole("tab", { name: /^My key/ }));
    screen.getByRole("heading", { level: 2, name: "My key" });
    expect(screen.getByRole("img", { name: "Active" }).style.width).toBe("112px");
    screen.getByText(/Orders, invoices and download links/);
  });

  it("Sign out removes the key at once", async () => {
    keyed();
    render(<TabletAccountPane />);
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await act(flush);
    expect(getState()).toMatchObject({ accessKey: "", startStep: "welcome1" });
    expect(env.shell.secrets.has("accessKey")).toBe(false);
  });
});
