import { font, typeStyle } from "./type";

describe("typeStyle", () => {
  it.each([
    // Chinese display titles: text stack, weight 500, line height round(32 × 1.3)
    ["displayM", "cjk", undefined, { fontWeight: 500, lineHeight: "42px", letterSpacing: "0px" }],
    ["displayM", "latin", undefined, { lineHeight: "35px", letterSpacing: "-0.8px" }],
    ["displayS", "cjk", undefined, { fontWeight: 600, lineHeight: "34px" }],
    [
      "label",
      "cyrillic",
      undefined,
      { letterSpacing: "1.68px", fontWeight: 600, lineHeight: "15px" },
    ],
    ["label", "cjk", undefined, { letterSpacing: "0.48px", lineHeight: "16px" }],
    ["label", "cjk", 10.5, { letterSpacing: "0.42px", fontSize: 10.5 }],
    ["button", "cjk", undefined, { lineHeight: "22px" }],
    ["body", "cjk", undefined, { lineHeight: "24px" }],
    ["caption", "cjk", undefined, { lineHeight: "20px" }],
    ["lead", "latin", undefined, { lineHeight: "26px", fontSize: 18 }],
    ["key", "latin", 19, { fontSize: 19, lineHeight: "23px", letterSpacing: "1.52px" }],
  ] as const)("%s in %s at %s", (name, script, size, expected) => {
    expect(typeStyle(name, script, size)).toMatchObject(expected);
  });

  it("draws the latin faces by family name with the weight in the face", () => {
    const s = typeStyle("displayM", "latin");
    expect(s.fontFamily.startsWith('"Fraunces-400", "Georgia", "Songti SC", serif')).toBe(true);
    expect(s.fontWeight).toBeUndefined();
    expect(typeStyle("bodyStrong").fontFamily.startsWith('"Hanken-600", system-ui')).toBe(true);
  });

  it("marks labels as capitals and key and figure as tabular", () => {
    expect(typeStyle("label").textTransform).toBe("uppercase");
    expect(typeStyle("key").fontVariantNumeric).toContain("tabular-nums");
    expect(typeStyle("figure").fontVariantNumeric).toContain("tabular-nums");
    expect(typeStyle("body").textTransform).toBeUndefined();
  });
});

describe("font", () => {
  it.each([
    ["display", 400, "latin", '"Fraunces-400"', undefined],
    ["display", 500, "latin", '"Fraunces-500"', undefined],
    ["display", 700, "latin", '"Fraunces-600"', undefined],
    ["text", 700, "latin", '"Hanken-700"', undefined],
    ["display", 500, "cyrillic", '"Georgia"', 500],
    ["display", 650, "cyrillic", '"Georgia"', 600],
    ["text", 400, "cyrillic", "system-ui", 400],
    ["display", 400, "cjk", "system-ui", 500],
    ["text", 700, "cjk", "system-ui", 700],
  ] as const)("%s %i in %s", (family, weight, script, first, fontWeight) => {
    const face = font(family, weight, script);
    expect(face.fontFamily.split(", ")[0]).toBe(first);
    expect(face.fontWeight).toBe(fontWeight);
  });
});
