import { readFileSync } from "node:fs";
import { join } from "node:path";
import { SHELL_COMMANDS } from "./bridge";

const contract: unknown = JSON.parse(
  readFileSync(join(__dirname, "..", "..", "tests", "contracts", "shell-commands.json"), "utf8"),
);

describe("shell command table", () => {
  it("names the commands and argument kinds the shell decodes", () => {
    expect(SHELL_COMMANDS).toEqual(contract);
  });
});
