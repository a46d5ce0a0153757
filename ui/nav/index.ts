// Where the page is: the paths' table, each tab's stack of screens and the back rules.
export * from "./paths";
export * from "./navigation";
