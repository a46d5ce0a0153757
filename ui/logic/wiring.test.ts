import { productionEnv, setNavigationHandler } from "./wiring";

type ShellWindow = Window & { kestrunShell?: unknown };

afterEach(() => {
  delete (window as ShellWindow).kestrunShell;
  setNavigationHandler(null);
  vi.restoreAllMocks();
});

describe("production wiring", () => {
  it("opens addresses through the shell's open_url on the desktop and reports its failure", async () => {
    const calls: unknown[] = [];
    (window as ShellWindow).kestrunShell = {
      invoke: (command: string, args: Record<string, unknown>) => {
        calls.push([command, args]);
        return args.url === "mailto:x@y" ? Promise.reject("no handler") : Promise.resolve(null);
      },
      listen: () => undefined,
    };
    const env = productionEnv();
    await env.openUrl("https://www.kestrun.test/compte");
    expect(calls).toEqual([["open_url", { url: "https://www.kestrun.test/compte" }]]);
    await expect(env.openUrl("mailto:x@y")).rejects.toBe("no handler");
  });

  it("in a plain browser opens a new window, and fails when none opens for https", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const env = productionEnv();
    expect(env.shell).toBeNull();
    await expect(env.openUrl("https://www.kestrun.test")).rejects.toThrow();
    await expect(env.openUrl("mailto:support@kestrun.test")).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledTimes(2);
  });

  it("hands navigation to the router once it registers", () => {
    const env = productionEnv();
    env.navigate("/account"); // dropped: no router yet
    const seen: string[] = [];
    setNavigationHandler((p) => seen.push(p));
    env.navigate("/");
    expect(seen).toEqual(["/"]);
  });

  it("gives random bytes, page storage and at least one locale", () => {
    const env = productionEnv();
    expect(env.randomBytes(16)).toHaveLength(16);
    env.storage.setItem("k", "v");
    expect(window.localStorage.getItem("k")).toBe("v");
    env.storage.removeItem("k");
    expect(env.locales().length).toBeGreaterThan(0);
  });
});
