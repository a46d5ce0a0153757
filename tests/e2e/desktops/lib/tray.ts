// The tray as a tray host sees it: the item registered with the session's StatusNotifierWatcher,
// its properties, and its menu read and pressed over com.canonical.dbusmenu.
import { Bus } from "./bus";
import { waitFor } from "./proc";

export interface MenuItem {
  id: number;
  label: string;
  enabled: boolean;
  separator: boolean;
}

interface Variant {
  type: string;
  data: unknown;
}
type Layout = [number, Record<string, Variant>, Variant[]];

export class TrayItem {
  constructor(
    readonly bus: Bus,
    readonly service: string,
    readonly path: string,
  ) {}

  async property(name: string): Promise<unknown> {
    const v = (await this.bus.property(
      this.service,
      this.path,
      "org.kde.StatusNotifierItem",
      name,
    )) as unknown;
    return v;
  }

  private async menuPath(): Promise<string> {
    return (await this.property("Menu")) as string;
  }

  async menu(): Promise<MenuItem[]> {
    const [, layout] = (await this.bus.call(
      this.service,
      await this.menuPath(),
      "com.canonical.dbusmenu",
      "GetLayout",
      "iias",
      0,
      -1,
      0,
    )) as [number, Layout];
    return layout[2].map((child) => {
      const [id, props] = child.data as Layout;
      return {
        id,
        label: String(props.label?.data ?? ""),
        enabled: props.enabled?.data !== false,
        separator: props.type?.data === "separator",
      };
    });
  }

  async labels(): Promise<string[]> {
    return (await this.menu()).filter((i) => !i.separator).map((i) => i.label);
  }

  /** Presses the item labelled `label` as a host does when the user picks it. */
  async click(label: string): Promise<void> {
    const item = (await this.menu()).find((i) => i.label === label);
    if (!item) throw new Error(`no tray item "${label}" in ${JSON.stringify(await this.menu())}`);
    await this.bus.call(
      this.service,
      await this.menuPath(),
      "com.canonical.dbusmenu",
      "Event",
      "isvu",
      item.id,
      "clicked",
      "i",
      0,
      0,
    );
  }
}

/** The items registered with the session's watcher (a desktop's panel or the stand-in host). */
export async function trayItems(bus: Bus): Promise<TrayItem[]> {
  const ids = (await bus.property(
    "org.kde.StatusNotifierWatcher",
    "/StatusNotifierWatcher",
    "org.kde.StatusNotifierWatcher",
    "RegisteredStatusNotifierItems",
  )) as string[];
  return ids.map((id) => {
    // "service", "service/path" or, as GNOME's extension keeps them, "service@/path".
    const slash = id.indexOf("/");
    if (slash < 0) return new TrayItem(bus, id, "/StatusNotifierItem");
    return new TrayItem(bus, id.slice(0, slash).replace(/@$/, ""), id.slice(slash));
  });
}

/** The one item whose Id is `main` (the program's), once it has registered. */
export async function programTray(bus: Bus, ms = 30_000): Promise<TrayItem> {
  return waitFor(
    "the program's tray item",
    async () => {
      for (const item of await trayItems(bus))
        if ((await item.property("Id")) === "main") return item;
      return null;
    },
    ms,
  );
}
