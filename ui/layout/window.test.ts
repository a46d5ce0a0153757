import { LAYOUT_SIZES, type LayoutName } from "../logic/testing/facts";
import { layoutFor } from "./window";

describe("layout classes", () => {
  it.each([
    [599, 900, false, false],
    [600, 900, true, false],
    [900, 600, true, true],
    [900, 599, false, false],
    [700, 700, true, false],
  ])("%i x %i → tablet %s landscape %s", (w, h, tablet, landscape) => {
    expect(layoutFor(w, h)).toEqual({ tablet, landscape });
  });

  // The sizes every suite and walk opens the window at name the class they stand for.
  it.each<[LayoutName, boolean, boolean]>([
    ["phone", false, false],
    ["tablet-portrait", true, false],
    ["tablet-landscape", true, true],
  ])("the %s size is that class", (name, tablet, landscape) => {
    const { width, height } = LAYOUT_SIZES[name];
    expect(layoutFor(width, height)).toEqual({ tablet, landscape });
  });
});
