import { DESKTOP_OS, IS_DESKTOP, installEnv, invoke, listen, SHELL_COMMANDS } from "./bridge";
import type { Env } from "./env";
import { installTestEnv } from "./testing";

describe("desktop bridge", () => {
  it("outside the shell: not desktop, invoke fails with unsupported, listen does nothing", async () => {
    installTestEnv({ desktop: false });
    expect(IS_DESKTOP).toBe(false);
    expect(DESKTOP_OS).toBeNull();
    await expect(invoke("tunnel_state")).rejects.toMatchObject({
      code: "unsupported",
      message: "not in the desktop app",
    });
    expect(() => listen("tunnel-state", () => undefined)).not.toThrow();
  });

  it.each([
    [
      "an object with invoke and listen",
      { invoke: () => Promise.resolve(1), listen: () => undefined },
      true,
    ],
    ["invoke alone", { invoke: () => Promise.resolve(1) }, false],
    ["listen that is not a function", { invoke: () => Promise.resolve(1), listen: 1 }, false],
    ["nothing", undefined, false],
  ])("a shell made of %s counts as desktop: %s", (_n, shell, desktop) => {
    const { env } = installTestEnv();
    installEnv({ ...env, shell } as Env);
    expect(IS_DESKTOP).toBe(desktop);
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["something MAC OS X-ish", "macos"],
  ])("user agent %s is %s", (ua, os) => {
    installTestEnv({ userAgent: ua });
    expect(DESKTOP_OS).toBe(os);
  });

  it("passes the command and its argument object through, and the shell's failure value untouched", async () => {
    const { shell } = installTestEnv();
    shell.on("ping", (a) => (a.host === "10.0.0.1" ? 12.5 : null));
    await expect(invoke("ping", { host: "10.0.0.1", port: 443, timeoutMs: 4000 })).resolves.toBe(
      12.5,
    );
    expect(shell.callsOf("ping")).toEqual([{ host: "10.0.0.1", port: 443, timeoutMs: 4000 }]);
    shell.fail("tunnel_connect", "helper hung up");
    await expect(invoke("tunnel_prepare")).resolves.toBe(true);
    await expect(
      invoke("tunnel_connect", {
        tunnel: {
          allow_lan: true,
          kill_switch: false,
          engine: { engine: "hysteria2", server: "a.b", port: 1, password: "p", sni: "a.b" },
        },
      }),
    ).rejects.toBe("helper hung up");
  });

  it("delivers event payloads to listeners and ignores a failing subscription", async () => {
    const { shell, env } = installTestEnv();
    const seen: unknown[] = [];
    listen("tunnel-state", (p) => seen.push(p));
    shell.emit("tunnel-state", "up");
    expect(seen).toEqual(["up"]);
    installEnv({
      ...env,
      shell: { invoke: () => Promise.resolve(null), listen: () => Promise.reject(new Error("no")) },
    });
    expect(() => listen("tunnel-state", () => undefined)).not.toThrow();
    await Promise.resolve();
  });

  it("declares the twelve commands and the three start-at-login commands", () => {
    expect(Object.keys(SHELL_COMMANDS)).toHaveLength(15);
    expect(SHELL_COMMANDS.ping).toEqual({ host: "text", port: "u16", timeoutMs: "u32" });
    expect(SHELL_COMMANDS.set_tray_labels).toEqual({
      open: "text",
      disconnect: "text",
      quit: "text",
    });
  });
});
