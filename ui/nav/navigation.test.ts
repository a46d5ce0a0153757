import { beforeEach, describe, expect, it } from "vitest";
import {
  back,
  canGoBack,
  currentPath,
  goBackOr,
  navigate,
  replace,
  resetNavigation,
  routeOf,
  selectTab,
  tabOf,
} from "./navigation";

beforeEach(() => resetNavigation());

describe("navigation", () => {
  it.each([
    ["/", 0],
    ["/places", 1],
    ["/help/diag", 2],
    ["/account/settings", 3],
    ["/elsewhere", 0],
  ])("%s belongs to tab %i", (path, tab) => expect(tabOf(path)).toBe(tab));

  it("reset tabs show their first screen again; the active tab's button does nothing", () => {
    navigate("/account");
    navigate("/account/settings");
    selectTab(3);
    expect(currentPath()).toBe("/account/settings");
    selectTab(0);
    expect(currentPath()).toBe("/");
    selectTab(3);
    expect(currentPath()).toBe("/account");
    expect(canGoBack()).toBe(false);
  });

  it("Places keeps its place in the stack across tab switches", () => {
    selectTab(1);
    selectTab(0);
    selectTab(1);
    expect(currentPath()).toBe("/places");
  });

  it("back walks the tab's own stack; replace swaps the top", () => {
    navigate("/help");
    navigate("/help/fail");
    replace("/help/contact");
    expect(currentPath()).toBe("/help/contact");
    back();
    expect(currentPath()).toBe("/help");
    back();
    expect(currentPath()).toBe("/help");
  });

  it("a screen opened directly goes to its parent on back", () => {
    navigate("/account/licenses");
    expect(canGoBack()).toBe(false);
    goBackOr("/account/language");
    expect(currentPath()).toBe("/account/language");
    navigate("/account/settings");
    goBackOr("/account");
    expect(currentPath()).toBe("/account/language");
  });

  it("the controller's navigation switches tabs", () => {
    navigate("/account/key");
    navigate("/");
    expect(currentPath()).toBe("/");
    navigate("/account");
    expect(currentPath()).toBe("/account");
  });

  it.each([
    ["/help/diag", "diag"],
    ["/help/contact", "contact"],
    ["/help/a/b", "slow"],
    ["/help/nope", "nope"],
  ])("%s gives the article id %s", (path, id) => expect(routeOf(path).id).toBe(id));
});
