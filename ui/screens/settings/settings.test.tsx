import { act, fireEvent, render, screen, within } from "@testing-library/react";
import components from "virtual:kestrun-licences";
import { currentPath, resetNavigation } from "../../nav";
import { stopTimers } from "../../logic/boot";
import { connect } from "../../logic/controller";
import { setLang } from "../../logic/i18n";
import { getState, setState, type AppState } from "../../logic/store";
import { advance, bootReturningUser, installTestEnv, type TestEnv } from "../../logic/testing";
import {
  AppsOutsideScreen,
  LanguageAboutScreen,
  LicensesScreen,
  SettingsHome,
  UpdatesScreen,
} from ".";

let env: TestEnv;

beforeEach(() => {
  vi.useFakeTimers();
  env = installTestEnv();
  setLang("en");
  resetNavigation("/account");
});
afterEach(() => {
  stopTimers();
  vi.useRealTimers();
});

const press = async (el: HTMLElement): Promise<void> => {
  fireEvent.click(el);
  await act(() => advance(0));
};
const group = (title: string): HTMLElement =>
  screen.getByRole("heading", { name: title }).closest("section") as HTMLElement;

describe("SettingsHome", () => {
  it.each<[string, keyof AppState["settings"]]>([
    ["Kill switch", "killSwitch"],
    ["Local network", "allowLan"],
    ["Auto-connect", "autoConnect"],
    ["Auto-reconnect", "autoReconnect"],
    ["Reconnect alert", "notifyReconnect"],
  ])("%s flips its setting and reads its state", async (title, field) => {
    render(<SettingsHome />);
    const before = getState().settings[field] as boolean;
    const row = screen.getByRole("switch", { name: `${title}, ${before ? "On" : "Off"}` });
    await press(row);
    expect(getState().settings[field]).toBe(!before);
    expect(row).toHaveAccessibleName(`${title}, ${before ? "Off" : "On"}`);
    expect(row).toHaveAttribute("aria-checked", String(!before));
  });

  it("a kill switch press restarts a running tunnel with the new flag", async () => {
    await bootReturningUser(env, {});
    await connect();
    await advance(1000);
    render(<SettingsHome />);
    await press(screen.getByRole("switch", { name: "Kill switch, Off" }));
    await act(() => advance(1000));
    expect(env.shell.callsOf("tunnel_connect").at(-1)?.tunnel).toMatchObject({
      kill_switch: true,
    });
    expect(getState().link).toBe("on");
  });

  it("shows open at login only while its state is known, and asks the shell on a press", async () => {
    const { rerender } = render(<SettingsHome />);
    const connection = (): HTMLElement => group("Connection");
    expect(within(connection()).getAllByRole("switch")).toHaveLength(3);
    act(() => setState({ openAtLogin: true }));
    rerender(<SettingsHome />);
    const row = screen.getByRole("switch", { name: "Open at login, On" });
    expect(within(connection()).getAllByRole("switch")).toHaveLength(4);
    await press(row);
    expect(env.shell.count("plugin:autostart|disable")).toBe(1);
    // the shell reports it off now
    expect(screen.getByRole("switch", { name: "Open at login, Off" })).toBeInTheDocument();
  });

  it("offers WireGuard and Hysteria2; the chosen one again changes nothing", async () => {
    render(<SettingsHome />);
    const radios = within(screen.getByRole("radiogroup", { name: "Protocol" })).getAllByRole(
      "radio",
    );
    expect(radios.map((r) => r.getAttribute("aria-label"))).toEqual([
      "WireGuard, UDP 443, the fastest when it gets through.",
      "Hysteria2, UDP, built for unstable or filtered lines.",
    ]);
    expect(radios[0]).toHaveAttribute("aria-checked", "true");
    const settings = getState().settings;
    await press(radios[0] as HTMLElement);
    expect(getState().settings).toBe(settings);
    await press(radios[1] as HTMLElement);
    expect(getState().settings.protocol).toBe("hysteria2");
    expect(radios[1]).toHaveAttribute("aria-checked", "true");
  });

  it.each([
    ["Apps outside the tunnel", "/account/apps"],
    ["Language and about", "/account/language"],
  ])("%s opens %s", async (title, path) => {
    render(<SettingsHome />);
    await press(screen.getByRole("button", { name: new RegExp(`^${title}`) }));
    expect(currentPath()).toBe(path);
  });

  it.each([
    ["cancelled by its button", "k-key", "Cancel"],
    ["cancelled by Escape", "k-key", null],
    ["confirmed", "", "Remove"],
  ])("key removal %s leaves the key as %j", async (_, left, answer) => {
    setState({ accessKey: "k-key" });
    render(<SettingsHome />);
    await press(screen.getByRole("button", { name: /^Remove the key from this device/ }));
    const dialog = screen.getByRole("alertdialog", { name: "Remove the key?" });
    expect(dialog).toHaveAccessibleDescription(
      "Kestrun disconnects and forgets the key on this device. Your other devices are not affected.",
    );
    if (answer) await press(within(dialog).getByRole("button", { name: answer }));
    else fireEvent.keyDown(dialog, { key: "Escape" });
    await act(() => advance(100));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(getState().accessKey).toBe(left);
  });

  it("cancelling the removal keeps a running connection", async () => {
    await bootReturningUser(env, {});
    await connect();
    await advance(1000);
    render(<SettingsHome />);
    await press(screen.getByRole("button", { name: /^Remove the key from this device/ }));
    await press(screen.getByRole("button", { name: "Cancel" }));
    await act(() => advance(1000));
    expect(getState().link).toBe("on");
    expect(env.shell.count("tunnel_disconnect")).toBe(0);
  });

  it("goes back to the account without a stack", async () => {
    resetNavigation("/");
    render(<SettingsHome />);
    await press(screen.getByRole("button", { name: "Back" }));
    expect(currentPath()).toBe("/account");
  });
});

describe("UpdatesScreen", () => {
  it.each<[string, Partial<AppState>, string | null, string, string | null]>([
    ["nothing known", {}, null, "Check now", null],
    ["up to date", { updateStatusKey: "x.updateCurrent" }, "You are up to date", "Check now", null],
    ["checking", { checkingUpdate: true }, null, "Checking…", null],
    [
      "offered",
      { updateUrl: "https://example.invalid/k.deb", updateStatusKey: "x.updateReady" },
      "A newer version is ready",
      "Install now",
      null,
    ],
    [
      "unreachable",
      { updateStatusKey: "x.updateUnreachable" },
      null,
      "Check now",
      "Update server unreachable",
    ],
  ])("%s", (_name, state, heading, label, caption) => {
    setState(state);
    render(<UpdatesScreen />);
    const h = screen.queryByRole("heading", { level: 2 });
    expect(h?.textContent ?? null).toBe(heading);
    const button = screen.getByRole("button", { name: label });
    expect(button).toHaveProperty("disabled", Boolean(state.checkingUpdate));
    expect(button.className).toContain(
      state.updateUrl ? "k-button--primary" : "k-button--secondary",
    );
    expect(screen.getByRole("status").textContent || null).toBe(caption);
    expect(screen.getByText("Kestrun 0.1.0 (1)")).toBeInTheDocument();
  });

  it("a manual check that fails says the server is unreachable", async () => {
    env.api.on("GET /version", { networkError: true });
    render(<UpdatesScreen />);
    await press(screen.getByRole("button", { name: "Check now" }));
    await act(() => advance(20_000));
    expect(screen.getByRole("status")).toHaveTextContent("Update server unreachable");
  });
});

describe("LanguageAboutScreen", () => {
  it("switches every text at once and saves the choice", async () => {
    render(<LanguageAboutScreen />);
    const radios = screen.getAllByRole("radio");
    expect(radios.map((r) => r.getAttribute("aria-label"))).toEqual([
      "English",
      "Français",
      "Русский",
      "简体中文",
    ]);
    const trays = env.shell.count("set_tray_labels");
    await press(screen.getByRole("radio", { name: "Français" }));
    expect(getState().lang).toBe("fr");
    expect(env.shell.count("set_tray_labels")).toBe(trays + 1);
    expect(screen.getByRole("radio", { name: "Français" })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("heading", { level: 1 })).not.toHaveTextContent("Language and about");
  });

  it("shows the version, opens the legal pages and the licences", async () => {
    render(<LanguageAboutScreen />);
    expect(screen.getByRole("group", { name: "Version, 0.1.0 (1)" })).toBeInTheDocument();
    await press(screen.getByRole("button", { name: "Privacy" }));
    await press(screen.getByRole("button", { name: "Terms" }));
    expect(env.opened).toHaveLength(2);
    expect(env.opened[0]).toMatch(/privacy/);
    await press(screen.getByRole("button", { name: "Licences" }));
    expect(currentPath()).toBe("/account/licenses");
  });
});

describe("LicensesScreen", () => {
  it("lists the shipped components, the engine first at its pinned version", async () => {
    resetNavigation("/");
    render(<LicensesScreen />);
    const rows = screen
      .getAllByRole("button")
      .filter((b) => b.getAttribute("aria-label") !== "Back");
    expect(rows).toHaveLength(components.length);
    expect(rows[0]).toHaveAccessibleName(
      expect.stringMatching(/^sing-box v\d+\.\d+\.\d+, GPL-3.0-or-later · WireGuard/),
    );
    expect(screen.getByRole("button", { name: /^react v19/ })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /^webkitgtk v/ })).toBeInTheDocument();
    await press(rows[0] as HTMLElement);
    expect(env.opened[0]).toMatch(/^https:\/\/github.com\/SagerNet\/sing-box\/tree\/v/);
    await press(screen.getByRole("button", { name: "Back" }));
    expect(currentPath()).toBe("/account/language");
  });
});

describe("AppsOutsideScreen", () => {
  it("explains that every app goes through the tunnel", () => {
    render(<AppsOutsideScreen />);
    expect(screen.getByText("On a computer, Kestrun protects every app.")).toBeInTheDocument();
    expect(screen.queryByRole("switch")).toBeNull();
  });
});
