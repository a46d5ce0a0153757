// The real engine through the real helper, in the sandbox's world: connect time per engine and
// the helper's own share of it, throughput through the tunnel against the same download outside
// it, and the engine's memory when up and idle. Prints figures; asserts nothing about speed.
//   sandbox run --world -- node bench/engine_bench.mjs BIN_DIR [ROUNDS] [MEGABYTES]
import { execFileSync, spawn } from "node:child_process";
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

const [binDir, roundsArg, mbArg] = process.argv.slice(2);
const ROUNDS = Number(roundsArg ?? 10);
const BYTES = Number(mbArg ?? 200) * 1_000_000;
const WEB = "http://203.0.113.80";
const ENGINE = "/opt/kestrun-helper/sing-box";

mkdirSync("/opt/kestrun-helper", { recursive: true });
copyFileSync(`${binDir}/kestrun-sing-box`, ENGINE);
chmodSync(ENGINE, 0o755);
const helper = spawn(`${binDir}/kestrun-helper`, ["service"], {
  stdio: ["ignore", "ignore", "inherit"],
});

const world = readWorld();
const connects = placeEngines(world, world.places[0]);
const connectLine = (engine) => tunnelLine(connects[engine]);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

function enginePid() {
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === ENGINE) return pid;
    } catch {}
  }
  return null;
}

// When the engine process started, on the same clock as process.hrtime (monotonic; /proc counts
// clock ticks since boot, and this machine does not suspend).
function engineStartNs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8")
    .split(") ")[1]
    .split(" ");
  return BigInt(fields[19]) * 10_000_000n; // field 22, in ticks of 1/100 s
}

function download() {
  const out = execFileSync(
    "curl",
    [
      "-sS",
      "--max-time",
      "300",
      "-o",
      "/dev/null",
      "-w",
      "%{size_download} %{time_total}",
      `${WEB}/bytes/${BYTES}`,
    ],
    { encoding: "utf8" },
  );
  const [size, seconds] = out.trim().split(" ").map(Number);
  if (size !== BYTES) throw new Error(`downloaded ${size} of ${BYTES} bytes`);
  return BYTES / seconds / 1e6;
}

await helperAnswering();

const outside = download();
console.log(
  `download outside the tunnel: ${outside.toFixed(1)} MB/s (${BYTES / 1e6} MB)`,
);
for (const engine of Object.keys(connects)) {
  const answer = [];
  const startMs = [];
  const comeUp = [];
  let rssKb = null;
  let through = null;
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = process.hrtime.bigint();
    const r = await request(connectLine(engine));
    const took = ms(t0);
    if (!r.ok) throw new Error(`${engine} connect: ${JSON.stringify(r)}`);
    answer.push(took);
    startMs.push(r.status.start_ms);
    // start_ms runs from the accepted connect to the control interface's first answer; the part
    // after the engine's process started is the engine's own.
    const pid = enginePid();
    const spawnedMs = Number(engineStartNs(pid) - t0) / 1e6;
    comeUp.push(r.status.start_ms - Math.max(0, spawnedMs));
    if (i === 0) {
      await sleep(3000);
      rssKb = Number(
        /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1],
      );
      through = download();
    }
    await request('{"cmd":"disconnect"}');
  }
  const a = median(answer);
  const e = median(comeUp);
  console.log(
    `${engine}: connect answered in ${a.toFixed(0)} ms (median of ${ROUNDS}); ` +
      `control interface first answered at ${median(startMs).toFixed(0)} ms (helper's start_ms); ` +
      `the engine's own come-up (process start to that answer) ${e.toFixed(0)} ms, ` +
      `so the helper's share is ${(a - e).toFixed(0)} ms`,
  );
  console.log(
    `${engine}: download through the tunnel ${through.toFixed(1)} MB/s, ` +
      `${(through / outside).toFixed(2)} of the same download outside it`,
  );
  console.log(
    `${engine}: engine RSS up and idle ${(rssKb / 1024).toFixed(1)} MiB`,
  );
}
helper.kill("SIGTERM");
