// The window's layout class and sizes, elements' measured sizes, and frame marks for the benchmarks.
export * from "./window";
export * from "./measure";
