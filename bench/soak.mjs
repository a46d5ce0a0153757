// Connect/disconnect cycles through the real helper in the sandbox's world, first with the engine
// double, then with the real engine, the places taken in turn. After every cycle: no engine process
// left, no zombie; the helper's descriptors, threads and RSS printed as they go. Exits 1 on a
// failed cycle, a leftover engine or a zombie; the figures are for a reader to judge.
//   sandbox run --world -- node bench/soak.mjs BIN_DIR CYCLES
import { spawn } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
} from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import {
  connectLine as tunnelLine,
  helperAnswering,
  placeEngines,
  readWorld,
  request,
} from "./sandbox_helper.mjs";

const [binDir, cyclesArg] = process.argv.slice(2);
const CYCLES = Number(cyclesArg ?? 1000);
const ENGINE = "/opt/kestrun-helper/sing-box";

const world = readWorld();
// Hysteria2 and Reality in turn, each across every place.
const tunnels = world.places.flatMap((place) =>
  Object.entries(placeEngines(world, place)).map(([kind, engine]) => ({
    name: `${place.code} ${kind}`,
    engine,
  })),
);
const connectLine = (i) => tunnelLine(tunnels[i % tunnels.length].engine);

const pids = () => readdirSync("/proc").filter((p) => /^\d+$/.test(p));
function engines() {
  return pids().filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).startsWith(ENGINE);
    } catch {
      return false;
    }
  });
}
function zombies() {
  return pids().filter((pid) => {
    try {
      return (
        readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] === "Z"
      );
    } catch {
      return false;
    }
  });
}
function usage(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return {
    fds: readdirSync(`/proc/${pid}/fd`).length,
    threads: Number(/Threads:\s+(\d+)/.exec(status)[1]),
    rss: Number(/VmRSS:\s+(\d+)/.exec(status)[1]),
  };
}
const show = (u) => `${u.fds} fds, ${u.threads} threads, RSS ${u.rss} KiB`;

function useEngine(file) {
  mkdirSync("/opt/kestrun-helper", { recursive: true });
  copyFileSync(file, ENGINE);
  chmodSync(ENGINE, 0o755);
}

useEngine(`${binDir}/kestrun-engine-double`);
const helper = spawn(`${binDir}/kestrun-helper`, ["service"], {
  stdio: ["ignore", "ignore", "inherit"],
});
await helperAnswering();

await sleep(200); // the last request's connection thread ends first
const start = usage(helper.pid);
console.log(`helper at start: ${show(start)}`);
let failures = 0;
for (const [label, file] of [
  ["engine double", `${binDir}/kestrun-engine-double`],
  ["real engine", `${binDir}/kestrun-sing-box`],
]) {
  useEngine(file);
  const t0 = Date.now();
  let lingered = 0;
  let slowest = 0;
  for (let i = 0; i < CYCLES; i++) {
    const c0 = Date.now();
    const up = await request(connectLine(i));
    if (!up.ok || up.status?.state !== "up") {
      failures++;
      console.log(
        `${label} cycle ${i + 1} (${tunnels[i % tunnels.length].name}): connect ${JSON.stringify(up)}`,
      );
    }
    const down = await request('{"cmd":"disconnect"}');
    if (!down.ok) {
      failures++;
      console.log(
        `${label} cycle ${i + 1}: disconnect ${JSON.stringify(down)}`,
      );
    }
    slowest = Math.max(slowest, Date.now() - c0);
    // The disconnect is answered once the engine has ended: one still there is left behind.
    const left = engines();
    const dead = zombies();
    if (left.length || dead.length) {
      lingered++;
      failures++;
      console.log(
        `${label} cycle ${i + 1}: engine left ${left.join(",") || "none"}, zombies ${dead.join(",") || "none"}`,
      );
      for (let w = 0; w < 40 && (engines().length || zombies().length); w++)
        await sleep(50);
    }
    if ((i + 1) % Math.max(1, Math.floor(CYCLES / 5)) === 0) {
      await sleep(200); // the last request's connection thread ends first
      console.log(
        `  ${label}, ${i + 1} cycles: helper ${show(usage(helper.pid))}`,
      );
    }
  }
  const secs = (Date.now() - t0) / 1000;
  console.log(
    `${label}: ${CYCLES} cycles in ${secs.toFixed(0)} s (slowest cycle ${slowest} ms), ` +
      `${lingered} with an engine or zombie left after the disconnect`,
  );
}
await sleep(1000);
const end = usage(helper.pid);
console.log(`helper at start: ${show(start)}`);
console.log(`helper at end:   ${show(end)}`);
console.log(
  `engines left: ${engines().length}, zombies: ${zombies().length}, failed checks: ${failures}`,
);
helper.kill("SIGTERM");
process.exit(failures ? 1 : 0);
