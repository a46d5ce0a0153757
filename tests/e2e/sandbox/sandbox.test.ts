import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { join } from "node:path";
import { ROOT, SANDBOX, sandboxBash } from "./harness";

const dev = JSON.parse(
  readFileSync(join(ROOT, "deploy/profiles/dev.json"), "utf8"),
) as {
  api_base: string;
  places: Record<string, { ipv4: string; host: string }>;
  probe_target: { ipv4: string; port: number };
  public_ip_url: string;
};

function hostLinks(): string {
  return spawnSync("ip", ["-o", "link"], { encoding: "utf8" }).stdout;
}

describe("sandbox", () => {
  it("leaves nothing behind on the host", () => {
    const tag = `kst-${randomBytes(4).toString("hex")}`;
    const paths = [
      `/opt/${tag}`,
      `/run/${tag}`,
      `/var/lib/${tag}`,
      `/etc/systemd/system/${tag}.service`,
      `/tmp/${tag}`,
    ];
    const run = sandboxBash(
      `touch ${paths.join(" ")}
       ls ${paths.join(" ")} >/dev/null
       ip link add ${tag}a type veth peer name ${tag}b
       (exec -a ${tag}-sleeper sleep 300) & echo started`,
      { world: true },
    );
    expect(run.stderr).toBe("");
    expect(run.stdout).toContain("started");
    expect(run.status).toBe(0);
    for (const p of paths) expect(existsSync(p), p).toBe(false);
    expect(hostLinks()).not.toContain(tag);
    expect(hostLinks()).not.toContain("kst-client");
    // The PID namespace ends with the command: no sleeper or world service survives. The sleeper
    // carries the tag, so another program's sleep on the machine is not taken for it.
    const ps = spawnSync("ps", ["-eo", "args"], { encoding: "utf8" }).stdout;
    expect(ps).not.toContain(`${tag}-sleeper`);
    expect(ps).not.toContain("tools/dev-service/src/main.ts");
  });

  it.each([0, 3, 42])("passes the command's exit status %i through", (code) => {
    expect(sandboxBash(`exit ${code}`).status).toBe(code);
  });

  it("gives systemd's marks and fresh service paths", () => {
    const run = sandboxBash(
      `test -d /run/systemd/system
       test "$(find /opt /var/lib /etc/systemd/system -mindepth 1 | wc -l)" = 0
       test ! -e /var/run/kestrun-helper.sock
       echo ok`,
    );
    expect(run.stdout.trim()).toBe("ok");
  });
});

describe("fake pkexec", () => {
  it("runs the program as root and names the calling user", () => {
    const run =
      sandboxBash(`setpriv --reuid 65534 --regid 65534 --clear-groups pkexec /bin/sh -c 'echo "$(id -u) $PKEXEC_UID"'
      cat /run/kestrun-sandbox/pkexec.log`);
    expect(run.status).toBe(0);
    expect(run.stdout).toContain("0 65534");
    expect(run.stdout).toContain("uid=65534 /bin/sh -c");
  });

  it("models a dismissed dialog with status 126, running nothing", () => {
    const run = sandboxBash(
      `set +e
      setpriv --reuid 65534 --regid 65534 --clear-groups pkexec /bin/touch /tmp/ran
      echo "status=$?"; test ! -e /tmp/ran && echo "nothing ran"`,
      { pkexecRefuse: true },
    );
    expect(run.stdout).toContain("status=126");
    expect(run.stdout).toContain("nothing ran");
    expect(run.stderr).toContain("Not authorized");
  });
});

describe("fake systemctl", () => {
  it("starts, restarts and stops a unit's ExecStart and records calls", () => {
    const run = sandboxBash(`
      printf '[Service]\\nExecStart=/bin/sleep 1000\\n' >/etc/systemd/system/demo.service
      systemctl daemon-reload
      systemctl enable demo.service
      systemctl restart demo.service
      first=$(cat /run/kestrun-sandbox/units/demo.pid)
      systemctl is-active demo.service
      systemctl restart demo.service
      second=$(cat /run/kestrun-sandbox/units/demo.pid)
      test "$first" != "$second" && ! kill -0 "$first" 2>/dev/null && echo "restarted"
      systemctl disable --now demo.service
      kill -0 "$second" 2>/dev/null || echo "stopped"
      cat /run/kestrun-sandbox/systemctl.log`);
    expect(run.status).toBe(0);
    expect(run.stdout).toContain("active\nrestarted\nstopped\n");
    expect(run.stdout).toContain("systemctl disable --now demo.service");
  });

  it("fails a verb on request with the given message", () => {
    const run = sandboxBash(`set +e
      echo "restart Failed to restart demo.service: Unit demo.service is masked." >/run/kestrun-sandbox/systemctl-fail
      systemctl restart demo.service; echo "status=$?"`);
    expect(run.stdout).toContain("status=1");
    expect(run.stderr.trim()).toBe(
      "Failed to restart demo.service: Unit demo.service is masked.",
    );
  });
});

describe("world", () => {
  const api = new URL(dev.api_base).hostname;
  const trace = dev.public_ip_url;
  const probe = `http://${dev.probe_target.ipv4}:${dev.probe_target.port}/`;

  it("serves the dev service, trace, probe and latency targets with the test CA trusted", () => {
    const latency = Object.values(dev.places)
      .map(
        (p) =>
          `timeout 5 bash -c 'exec 3<>/dev/tcp/${p.ipv4}/443' && echo "latency ${p.host} ok"`,
      )
      .join("\n");
    const run = sandboxBash(
      `curl -sS -o /dev/null -w "api %{http_code}\\n" https://${api}/version.json
       curl -sS ${trace} | grep '^ip='
       curl -sS -o /dev/null -w "probe %{http_code}\\n" ${probe}
       curl -sS http://203.0.113.80/ip http://10.77.9.1/ip
       curl -sS -o /dev/null -w "download %{size_download}\\n" http://web.kestrun.test/bytes/3000000
       ${latency}
       getent hosts ${Object.values(dev.places)
         .map((p) => p.host)
         .join(" ")} | wc -l`,
      { world: true },
    );
    expect(run.stderr).toBe("");
    expect(run.stdout).toContain("api 200");
    expect(run.stdout).toContain("ip=203.0.113.2\n");
    expect(run.stdout).toMatch(/probe (200|204)/);
    // The web host, on its public and on its private address, sees the client itself.
    expect(run.stdout).toContain("ip=203.0.113.2\nip=203.0.113.2\n");
    expect(run.stdout).toContain("download 3000000\n");
    for (const p of Object.values(dev.places))
      expect(run.stdout).toContain(`latency ${p.host} ok`);
    expect(run.stdout.trim().endsWith("3")).toBe(true);
  });

  // Only the veth pair joins the two namespaces and nothing joins them to the host: no packet for
  // the host's addresses, or any other, can leave the sandbox.
  it("has no route out to the host's network", () => {
    const hostAddrs = spawnSync(
      "ip",
      ["-o", "-4", "addr", "show", "scope", "global"],
      {
        encoding: "utf8",
      },
    )
      .stdout.split("\n")
      .map((l) => /inet (\d+\.\d+\.\d+\.\d+)/.exec(l)?.[1])
      .filter((a): a is string => !!a);
    const targets = [...hostAddrs, "1.1.1.1", "8.8.8.8"];
    const run = sandboxBash(
      `ip -o link | awk -F': ' '{print "client-link " $2}' | sed 's/@.*//'
       ip route show table all | grep -c '^default' | sed 's/^/client-defaults /'
       ${SANDBOX} world -- ip -o link | awk -F': ' '{print "world-link " $2}' | sed 's/@.*//'
       ${SANDBOX} world -- ip route show table all | grep -c '^default' | sed 's/^/world-defaults /' || true
       for a in ${targets.join(" ")}; do
         # the world's own addresses (the tunnel's DNS server on 1.1.1.1) are local, not a way out
         ${SANDBOX} world -- ip route get "$a" 2>/dev/null | head -n 1 | grep -qv '^local ' && echo "world-route $a"
         timeout 3 bash -c "exec 3<>/dev/tcp/$a/22" 2>/dev/null && echo "client-reached $a"
       done
       echo done`,
      { world: true },
    );
    expect(run.stdout).toContain("done");
    const links = (side: string) =>
      [...run.stdout.matchAll(new RegExp(`^${side}-link (\\S+)$`, "gm"))]
        .map((m) => m[1])
        .sort();
    expect(links("client")).toEqual(["kst-client", "lo"]);
    expect(links("world")).toEqual(["kst-world", "lo"]);
    expect(run.stdout).toContain("client-defaults 1\n"); // via the world
    expect(run.stdout).toContain("world-defaults 0\n");
    expect(run.stdout).not.toContain("world-route");
    expect(run.stdout).not.toContain("client-reached");
  });

  it("refuses the dev service's certificate outside the sandbox's trust", () => {
    const run = sandboxBash(
      `set +e
      curl -sS --cacert /usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt https://${api}/version.json
      echo "status=$?"`,
      { world: true },
    );
    expect(run.stdout).toContain("status=60");
  });
});
