// The open-source components the product ships, read at build time from where they really come
// from: the engine's pinned version, the npm lock file (what the page bundles) and the Debian
// packages the shell links (their dpkg copyright files).
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, realpathSync } from "node:fs";
import { join } from "node:path";

export interface Component {
  name: string;
  version: string;
  licence: string;
  /** "engine", "page" or "shell": what the component is used for. */
  use: "engine" | "page" | "shell";
  url: string;
}

interface LockEntry {
  version?: string;
  license?: string;
  dev?: boolean;
  dependencies?: Record<string, string>;
}

const ENGINE_SOURCE = "https://github.com/SagerNet/sing-box";

/** The engine version the build pins: deploy/engine-version, else the engine build script's pin. */
export function engineVersion(root: string): string {
  const file = join(root, "deploy", "engine-version");
  if (existsSync(file)) return readFileSync(file, "utf8").trim();
  const script = readFileSync(join(root, "tools", "scripts", "build-engine.sh"), "utf8");
  const pin = /^VERSION=(\S+)$/m.exec(script);
  if (!pin?.[1]) throw new Error("no engine version pinned");
  return pin[1];
}

/** The page's shipped npm packages: the UI's runtime dependencies and the font packages whose
 * files it copies, with everything they depend on, as the lock file records them. */
export function pageComponents(lockText: string, roots: readonly string[]): Component[] {
  const lock = JSON.parse(lockText) as { packages: Record<string, LockEntry> };
  const seen = new Map<string, Component>();
  const visit = (name: string): void => {
    if (seen.has(name)) return;
    const entry = lock.packages[`ui/node_modules/${name}`] ?? lock.packages[`node_modules/${name}`];
    if (!entry) throw new Error(`${name} is not in the lock file`);
    seen.set(name, {
      name,
      version: entry.version ?? "",
      licence: entry.license ?? "UNKNOWN",
      use: "page",
      url: `https://www.npmjs.com/package/${name}/v/${entry.version ?? ""}`,
    });
    for (const dep of Object.keys(entry.dependencies ?? {})) visit(dep);
  };
  roots.forEach(visit);
  return [...seen.values()].sort((a, b) => a.name.localeCompare(b.name));
}

/** The licence of a DEP-5 copyright file's "Files: *" stanza, else its first License line. */
export function copyrightLicence(text: string): string {
  const stanzas = text.split(/\n\s*\n/);
  const main = stanzas.find((s) => /^Files:\s*\*\s*$/m.test(s)) ?? text;
  const line = /^License:\s*(.+)$/m.exec(main);
  return line?.[1]?.trim() ?? "see copyright file";
}

/** The pkg-config modules the shell's build links. */
export function shellModules(cmakeText: string): string[] {
  const out: string[] = [];
  for (const m of cmakeText.matchAll(/pkg_check_modules\(([^)]*)\)/g)) {
    const words = (m[1] ?? "").split(/\s+/).filter(Boolean).slice(1);
    out.push(...words.filter((w) => !/^[A-Z_]+$/.test(w)));
  }
  return out;
}

const run = (cmd: string, args: string[]): string =>
  execFileSync(cmd, args, { encoding: "utf8" }).trim();

/** The Debian package holding a pkg-config module's main library, with its copyright licence. */
function debianComponent(module: string): Component {
  const lib = run("pkg-config", ["--libs-only-l", module]).split(/\s+/)[0]?.replace(/^-l/, "");
  const dir = run("pkg-config", ["--variable=libdir", module]);
  const file = realpathSync(join(dir, `lib${lib}.so`));
  const pkg = run("dpkg-query", ["--search", file]).split(":")[0] ?? "";
  const [version = "", homepage = "", source = ""] = run("dpkg-query", [
    "--show",
    "--showformat=${Version}\\t${Homepage}\\t${source:Package}",
    pkg,
  ]).split("\t");
  const copyright = readFileSync(`/usr/share/doc/${pkg}/copyright`, "utf8");
  const name = /^Upstream-Name:\s*(.+)$/m.exec(copyright)?.[1]?.trim() ?? source;
  return {
    name,
    version: version.replace(/^\d+:/, "").replace(/-[^-]*$/, ""),
    licence: copyrightLicence(copyright),
    use: "shell",
    url: homepage || `https://packages.debian.org/source/stable/${source}`,
  };
}

export function shellComponents(cmakeText: string): Component[] {
  const byName = new Map<string, Component>();
  for (const module of shellModules(cmakeText)) {
    const c = debianComponent(module);
    byName.set(c.name, c);
  }
  return [...byName.values()];
}

/** Everything, in the order the licences page lists it: the engine, the shell, the page. */
export function shippedComponents(root: string): Component[] {
  const version = engineVersion(root);
  const uiPackage = JSON.parse(readFileSync(join(root, "ui", "package.json"), "utf8")) as {
    dependencies?: Record<string, string>;
    devDependencies?: Record<string, string>;
  };
  const fonts = Object.keys(uiPackage.devDependencies ?? {}).filter((n) =>
    n.startsWith("@fontsource/"),
  );
  const roots = [...Object.keys(uiPackage.dependencies ?? {}), ...fonts];
  return [
    {
      name: "sing-box",
      version,
      licence: "GPL-3.0-or-later",
      use: "engine",
      url: `${ENGINE_SOURCE}/tree/v${version}`,
    },
    ...shellComponents(readFileSync(join(root, "desktop", "CMakeLists.txt"), "utf8")),
    ...pageComponents(readFileSync(join(root, "package-lock.json"), "utf8"), roots),
  ];
}
