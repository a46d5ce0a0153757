import { articleSteps, helpArticles, splitSteps } from "./help";
import { setLang } from "./i18n";
import { installTestEnv } from "./testing";

beforeEach(() => {
  installTestEnv();
  setLang("en");
});

describe("help", () => {
  it("cuts an article at blank lines into numbered steps and paragraphs", () => {
    expect(splitSteps("Intro.\n\n1. One\n\n\n\n12.  Twelve\n\n3.No space\n\n  ")).toEqual([
      { n: null, text: "Intro." },
      { n: 1, text: "One" },
      { n: 12, text: "Twelve" },
      { n: null, text: "3.No space" },
    ]);
  });

  it("any article outside the written ones is the four slow steps", () => {
    expect(articleSteps("whatever").map((s) => s.n)).toEqual([1, 2, 3, 4]);
    expect(articleSteps("use").every((s) => s.n === null)).toBe(true);
  });

  it("filters in the current language", () => {
    setLang("fr");
    expect(helpArticles("diagnostic").map((a) => a.id)).toEqual(["diag"]);
    expect(helpArticles("run diag")).toEqual([]);
  });
});
