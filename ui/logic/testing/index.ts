export * from "./env";
export * from "./fetch";
export * from "./shell";
export * from "./fixtures";
export * from "./facts";
