import { copyrightLicence, pageComponents, shellModules } from "./licenses";

describe("the shipped components", () => {
  it("walks the page's runtime packages through the lock file, leaving tools out", () => {
    const lock = JSON.stringify({
      packages: {
        "node_modules/react-dom": {
          version: "19.0.0",
          license: "MIT",
          dependencies: { scheduler: "^0.25.0" },
        },
        "node_modules/scheduler": { version: "0.25.0", license: "MIT" },
        "ui/node_modules/@fontsource/x": { version: "5.0.0", license: "OFL-1.1" },
        "node_modules/vitest": { version: "4.0.0", license: "MIT", dev: true },
      },
    });
    expect(
      pageComponents(lock, ["react-dom", "@fontsource/x"]).map(
        (c) => `${c.name}@${c.version} ${c.licence}`,
      ),
    ).toEqual(["@fontsource/x@5.0.0 OFL-1.1", "react-dom@19.0.0 MIT", "scheduler@0.25.0 MIT"]);
    expect(() => pageComponents(lock, ["left-pad"])).toThrow(/left-pad/);
  });

  it.each([
    [
      "Format: x\n\nFiles: debian/*\nLicense: GPL-2+\n\nFiles: *\nCopyright: someone\nLicense: LGPL-2.1+\n",
      "LGPL-2.1+",
    ],
    ["This package was debianized.\nLicense: MIT\n", "MIT"],
    ["no licence named here\n", "see copyright file"],
  ])("reads the main licence of a copyright file", (text, licence) => {
    expect(copyrightLicence(text)).toBe(licence);
  });

  it("takes the linked modules from the shell's build", () => {
    const cmake =
      "pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)\n" +
      "pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)\n";
    expect(shellModules(cmake)).toEqual(["gtk+-3.0", "webkit2gtk-4.1", "libbrotlidec"]);
  });
});
