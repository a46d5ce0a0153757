import js from "@eslint/js";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

/** Refuses imports of the given top folders of the page, from any depth. */
function away(folders, message) {
  return { regex: `^(\\.\\./)+(${folders.join("|")})(/|$)`, message };
}

function layer(files, ignores, patterns) {
  return { files, ignores, rules: { "no-restricted-imports": ["error", { patterns }] } };
}

const APP = away(["app"], "ui/app (routes, root layout, start-up) sits above everything else.");
const SCREENS = away(["screens"], "The screens sit above this layer.");
const LOGIC_INSIDE = {
  regex: "^(\\.\\./)+logic/(?!index$).+",
  message: "Screens reach the logic only through its chosen surface, logic/index.",
};
const NO_LOGIC_IN_LOOKS = away(
  ["logic"],
  "The theme and the drawings take the language from ui/i18n, never the logic.",
);
const STANDS_ALONE = away(
  ["logic", "theme", "drawings"],
  "Navigation and layout stand on their own below the screens.",
);
const NO_LOOKS_IN_LOGIC = away(
  ["theme", "drawings", "layout", "gallery", "e2e"],
  "The logic knows no drawing or layout.",
);
const PATHS_ONLY = {
  regex: "^(\\.\\./)+nav(?!/paths$)(/|$)",
  message: "The logic names paths from nav/paths only; moving between screens is the app's.",
};
const TEXTS_BELOW = {
  regex: "^(\\.\\./)+(?!\\.\\./|texts(/|$))",
  message: "The language stands on the text tables alone, so the theme can use it.",
};
const TEXTS_ONLY = {
  regex: "^\\.\\./",
  message: "The text tables are data: they reach nothing outside ui/texts.",
};
// no-cycle passes type-only imports, and this circle would be one all the same
const NOT_THE_INDEX = {
  regex: "^\\./(index)?$",
  message: "A table takes its shapes from ./types, not from the index that gathers the tables.",
};

export default tseslint.config(
  { ignores: ["dist", "dist-gallery", "assets", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })],
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-explicit-any": "error",
      // Modules that import each other load half-initialised and hide which one is the lower layer.
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
    },
  },
  // The page's layers: app (routes, root layout, start-up) is the only thing above the screens; the
  // screens use the logic through its chosen surface; navigation, layout, the theme and the drawings
  // sit below the screens beside the logic; the language sits below them, the text tables at the
  // bottom. Each file matches one entry here: a later entry for the same file would replace it.
  layer(["screens/**/*.{ts,tsx}"], ["**/*.test.{ts,tsx}"], [APP, LOGIC_INSIDE]),
  // Screen tests set the state and the fakes up through the logic's own modules.
  layer(["screens/**/*.test.{ts,tsx}"], [], [APP]),
  layer(["theme/**/*.{ts,tsx}", "drawings/**/*.{ts,tsx}"], [], [APP, SCREENS, NO_LOGIC_IN_LOOKS]),
  layer(["nav/**/*.ts", "layout/**/*.ts"], ["**/*.test.ts"], [APP, SCREENS, STANDS_ALONE]),
  layer(["logic/**/*.ts"], [], [APP, SCREENS, NO_LOOKS_IN_LOGIC, PATHS_ONLY]),
  layer(["i18n/**/*.ts"], [], [TEXTS_BELOW]),
  layer(["texts/**/*.ts"], ["texts/*.test.ts"], [TEXTS_ONLY, NOT_THE_INDEX]),
  layer(["texts/*.test.ts"], [], [TEXTS_ONLY]),
);
