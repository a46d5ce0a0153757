// A session bus as its own user reaches it, through busctl's JSON output.
import { run, type As } from "./proc";

export class Bus {
  constructor(
    readonly address: string,
    private readonly as?: As,
  ) {}

  private async busctl(args: string[]): Promise<unknown> {
    const out = await run("busctl", [`--address=${this.address}`, "--json=short", "--", ...args], {
      as: this.as,
    });
    return out.trim() ? (JSON.parse(out) as { data: unknown }).data : null;
  }

  /** A method's answer, its out arguments as an array. */
  async call(
    dest: string,
    path: string,
    iface: string,
    method: string,
    signature = "",
    ...args: (string | number | boolean)[]
  ): Promise<unknown[]> {
    const params = signature ? [signature, ...args.map(String)] : [];
    return (
      ((await this.busctl(["call", dest, path, iface, method, ...params])) as unknown[] | null) ??
      []
    );
  }

  async property(dest: string, path: string, iface: string, name: string): Promise<unknown> {
    return this.busctl(["get-property", dest, path, iface, name]);
  }

  async names(): Promise<string[]> {
    const [names] = await this.call(
      "org.freedesktop.DBus",
      "/org/freedesktop/DBus",
      "org.freedesktop.DBus",
      "ListNames",
    );
    return names as string[];
  }

  async owned(name: string): Promise<boolean> {
    return (await this.names()).includes(name);
  }
}
