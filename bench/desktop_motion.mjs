// Idle CPU of the whole app (shell, web and network processes) while one connect arch sits in a
// state, with its looping motion and with reduced motion: the cost of each idle animation.
//   node desktop_motion.mjs <shell binary> <gallery build folder> [seconds]
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { openShell, sleep } from "../desktop/tools/webdriver.mjs";

const [shell, gallery, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg ?? 30);
const HZ = 100;

function shellPid() {
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`).endsWith("/kestrun-desktop"))
        return Number(name);
    } catch {
      // gone or not ours
    }
  }
  return -1;
}
function descendants(pid) {
  const out = [pid];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const children = readFileSync(
      `/proc/${pid}/task/${task}/children`,
      "utf8",
    ).trim();
    for (const c of children ? children.split(/\s+/) : [])
      out.push(...descendants(Number(c)));
  }
  return out;
}
function ticks(pids) {
  let sum = 0;
  for (const p of pids) {
    try {
      const f = readFileSync(`/proc/${p}/stat`, "utf8")
        .split(") ")[1]
        .split(" ");
      sum += Number(f[11]) + Number(f[12]);
    } catch {
      // exited
    }
  }
  return sum;
}

const { wd, sessionId, close } = await openShell(shell, [
  `--page-dir=${gallery}`,
]);
try {
  await wd("POST", `/session/${sessionId}/window/rect`, {
    width: 430,
    height: 820,
  });
  for (const [state, reduced] of [
    ["on", 0],
    ["on", 1],
    ["busy", 0],
    ["busy", 1],
    ["off", 0],
    ["off", 1],
  ]) {
    await wd("POST", `/session/${sessionId}/url`, {
      url: `kestrun://app/gallery.html?section=solo&state=${state}&reduced=${reduced}`,
    });
    await sleep(3000);
    // Each page load may get a new web process: count the processes running now.
    const pids = descendants(shellPid());
    const t0 = pids.map((p) => ticks([p]));
    await sleep(seconds * 1000);
    // A process that ended meanwhile (the previous page's) counts for nothing, not less.
    const used = pids.reduce((sum, p, i) => sum + Math.max(0, ticks([p]) - t0[i]), 0) / HZ;
    const what = reduced ? "reduced motion" : "with motion";
    console.log(
      `idle: arch "${state}", ${what}: CPU ${used.toFixed(2)} s over ${seconds} s (${((100 * used) / seconds).toFixed(2)}% of one core)`,
    );
  }
} finally {
  await close();
}
