import { act, render, screen } from "@testing-library/react";
import { setLang } from "../../logic/i18n";
import { setState } from "../../logic/store";
import { installTestEnv } from "../../logic/testing";
import { C } from "../../theme";
import { compactLabel, KeyStatusChip } from "./KeyStatusChip";

const DAY = 86_400_000;
// jsdom reports colours as rgb(); compare through a probe element.
const rgb = (c: string): string => {
  const el = document.createElement("i");
  el.style.color = c;
  return el.style.color;
};

beforeEach(() => {
  installTestEnv();
  setLang("en");
});

describe("KeyStatusChip", () => {
  it.each([
    [{ keyExpired: true, expiresAt: Date.now() - DAY }, false, "Your key has expired", C.errorSoft],
    [
      { quotaBlocked: true, expiresAt: Date.now() + 4 * DAY },
      false,
      "Something needs attention",
      C.errorSoft,
    ],
    [{ expiresAt: null }, true, "Active", C.successBright],
    [{ expiresAt: Date.now() - 1000 }, false, "Active · ends today", C.successBright],
    [{ expiresAt: Date.now() - 1000 }, true, "ends today", C.successBright],
    [{ expiresAt: Date.now() + DAY }, true, "1 day left", C.successBright],
    [{ expiresAt: Date.now() + 12 * DAY }, false, "Active · 12 days left", C.successBright],
  ])("%o compact %s: %s", (patch, compact, text, color) => {
    act(() => setState({ keyExpired: false, quotaBlocked: false, ...patch }));
    render(<KeyStatusChip compact={compact} />);
    expect(screen.getByText(text)).toHaveStyle({ color: rgb(color) });
  });

  it("keeps a label without a middle dot whole in the compact form", () => {
    expect(compactLabel("Active")).toBe("Active");
    expect(compactLabel("Actif · 3 jours restants")).toBe("3 jours restants");
  });
});
