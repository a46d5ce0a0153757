import { act, fireEvent, render, screen } from "@testing-library/react";
import { setLang } from "../../logic/i18n";
import { setState, type AppState } from "../../logic/store";
import { installTestEnv, LAYOUT_SIZES } from "../../logic/testing";
import { currentPath, resetNavigation } from "../../nav";
import { HomeRoute } from ".";

const ops = vi.hoisted(() => ({
  toggleConnection: vi.fn(async () => {}),
  connect: vi.fn(async () => {}),
  disconnect: vi.fn(async () => {}),
  openDiagnostics: vi.fn(),
  openWebsite: vi.fn(async () => {}),
  refreshUsage: vi.fn(async () => "expired" as const),
  dismissFirstConnection: vi.fn(),
  probe: vi.fn(async () => {}),
}));
vi.mock("../../logic", async (original) => ({
  ...(await original<typeof import("../../logic")>()),
  ...ops,
}));

const DAY = 86_400_000;
let size = LAYOUT_SIZES.phone;

beforeEach(() => {
  installTestEnv();
  setLang("en");
  resetNavigation();
  for (const f of Object.values(ops)) f.mockClear();
  size = LAYOUT_SIZES.phone;
  Object.defineProperty(window, "innerWidth", { configurable: true, get: () => size.width });
  Object.defineProperty(window, "innerHeight", { configurable: true, get: () => size.height });
  // Measured areas get a plausible box so the arch and the doors are drawn.
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({
    width: 390,
    height: 320,
  } as DOMRect);
});

function show(state: Partial<AppState>) {
  act(() => setState(state));
  return render(<HomeRoute />);
}

describe("home variants", () => {
  it.each<[string, Partial<AppState>, string, string]>([
    ["off", { link: "off" }, "Not protected yet", "Click to connect"],
    ["connecting", { link: "busy" }, "Connecting…", "Opening the tunnel"],
    ["on", { link: "on", exitId: "my-1" }, "You are through", "Connected to"],
    ["failed", { link: "error" }, "Cannot connect", "Switch destination"],
    ["expired", { keyExpired: true }, "Your key has expired", "I already renewed"],
    ["offline", { offline: true }, "No internet", "Waiting for network"],
    [
      "offline with an announcement",
      { offline: true, announcement: "Planned work tonight" },
      "No internet",
      "Planned work tonight",
    ],
    [
      "first connection",
      { link: "on", firstConnectionPending: true },
      "You are through!",
      "3 devices",
    ],
    ["expired but on", { keyExpired: true, link: "on" }, "You are through", "Time"],
  ])("%s", (_, state, title, also) => {
    show(state);
    expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
    expect(screen.getAllByText(new RegExp(also)).length).toBeGreaterThan(0);
  });

  it("first connection lists what is on as a group of rows between hairlines", () => {
    const { container } = show({ link: "on", firstConnectionPending: true });
    const rows = screen.getAllByRole("group").filter((g) => /on$|devices$/.test(g.ariaLabel ?? ""));
    expect(rows.map((g) => g.ariaLabel)).toContain("3\u00a0devices");
    expect(container.querySelectorAll(".k-group .k-hairline")).toHaveLength(rows.length + 1);
  });

  it.each<[string, Partial<AppState>, string, keyof typeof ops]>([
    ["off: the arch connects", { link: "off" }, "Not protected yet", "toggleConnection"],
    ["busy: the arch cancels", { link: "busy" }, "Connecting…", "toggleConnection"],
    ["failed: retry", { link: "error" }, "Try France again", "connect"],
    ["failed: diagnostics", { link: "error" }, "Run diagnostics", "openDiagnostics"],
    ["expired: renew", { keyExpired: true }, "Renew on the website", "openWebsite"],
    ["first connection: done", { firstConnectionPending: true }, "Done", "dismissFirstConnection"],
  ])("%s", (_, state, name, op) => {
    show(state);
    const target = screen.queryAllByRole("button", { name: new RegExp(name) })[0];
    fireEvent.click(target ?? screen.getByRole("link", { name: new RegExp(name) }));
    expect(ops[op]).toHaveBeenCalledTimes(1);
  });

  it("the arch's hint says what a press does", () => {
    show({ link: "busy" });
    const arch = screen.getByRole("button", { name: "Connecting…" });
    expect(arch).toHaveAccessibleDescription("Cancel");
  });

  it("session figures: a missing address reads …, no start reads 00:00:00", () => {
    show({ link: "on", connectedAt: null, publicIp: "", rxBytes: 0, txBytes: 0 });
    expect(screen.getByRole("group", { name: "Your IP: …" })).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "Time: 00:00:00" })).toBeInTheDocument();
  });

  it("the destination line opens Places", () => {
    show({ link: "off", exitId: "id-1", fastest: false });
    fireEvent.click(screen.getByRole("button", { name: "Destination, Indonesia" }));
    expect(currentPath()).toBe("/places");
  });

  it.each<[number | null, string | null]>([
    [null, null],
    [0, "Your key ends today"],
    [0.5, "Your key ends tomorrow"],
    [1.5, "Your key ends in 2 days"],
    [2.5, "Your key ends in 3 days"],
    [3.5, null],
  ])("key ending in %s days: banner %s", (days, text) => {
    show({ expiresAt: days === null ? null : Date.now() + days * DAY });
    if (text) expect(screen.getByText(text)).toBeInTheDocument();
    else expect(screen.queryByText(/Your key ends/)).toBeNull();
  });

  it.each([
    ["ru", 1.5, "Ключ истекает через 2 дня"],
    ["ru", 2.5, "Ключ истекает через 3 дня"],
  ] as const)(
    "in %s, %s days left: the banner takes the count's plural form",
    (lang, days, text) => {
      setLang(lang);
      show({ expiresAt: Date.now() + days * DAY });
      expect(screen.getByText(text)).toBeInTheDocument();
    },
  );

  it.each<[string | null, string]>([
    [null, "We moved you to France. You do not need to do anything."],
    ["Back at noon.", "Back at noon."],
  ])("maintenance names the first place in table order (note %s)", (note, body) => {
    show({ maintenance: ["id-1", "my-1"], maintenanceNote: note });
    expect(screen.getByText("Kuala Lumpur is under maintenance")).toBeInTheDocument();
    expect(screen.getByText(body)).toBeInTheDocument();
  });

  it("the controller's notice shows in the headline, and as the failed subtitle", () => {
    show({ link: "busy", notice: { key: "x.noticeExpiredCta" } as AppState["notice"] });
    expect(screen.getByText("This key has expired. Renew on the website.")).toBeInTheDocument();
  });

  it("I already renewed shows the outcome's message", async () => {
    show({ keyExpired: true });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "I already renewed" }));
    });
    expect(ops.refreshUsage).toHaveBeenCalledWith({ activate: true });
    expect(await screen.findByText("This key has expired. Renew on the website.")).toBeVisible();
  });

  it.each([LAYOUT_SIZES["tablet-portrait"], LAYOUT_SIZES["tablet-landscape"]])(
    "tablet $width x $height: Disconnect is there, disabled while off",
    (tablet) => {
      size = tablet;
      show({ link: "off" });
      expect(screen.getByRole("button", { name: "Disconnect" })).toBeDisabled();
      expect(screen.getAllByRole("radio")).toHaveLength(3);
    },
  );

  it("tablet while on: Disconnect disconnects", () => {
    size = LAYOUT_SIZES["tablet-portrait"];
    show({ link: "on" });
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    expect(ops.disconnect).toHaveBeenCalledTimes(1);
  });
});
