// What the budgets read from /proc: process trees, CPU time and wake-ups per process (with the
// threads that wake most), memory from smaps_rollup, and the medians and spreads they are quoted as.
import { readdirSync, readFileSync } from "node:fs";

const HZ = 100; // USER_HZ on Linux

export function pids() {
  return readdirSync("/proc").filter((n) => /^\d+$/.test(n)).map(Number);
}
export function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
}
export function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}
/** Whether `pid` still runs (a finished child that nobody reaped yet does not). */
export function alive(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] !== "Z";
  } catch {
    return false;
  }
}
/** `pid` and every process below it. */
export function descendants(pid) {
  const found = [pid];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const children = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      for (const c of children ? children.split(/\s+/) : []) found.push(...descendants(Number(c)));
    }
  } catch {
    // exited meanwhile
  }
  return found;
}

/**
 * One process's counters now: CPU ticks of the whole process (its ended threads included) and, per
 * live thread, its CPU time in ns and the number of times it was put on a CPU (schedstat), which
 * for an idle process is its wake-ups. Null for a process gone meanwhile.
 */
function counters(pid) {
  let ticks;
  try {
    const f = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    ticks = Number(f[11]) + Number(f[12]);
  } catch {
    return null;
  }
  const threads = new Map();
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    // exited meanwhile
  }
  for (const tid of tasks) {
    try {
      const [ns, , runs] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").trim().split(" ");
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
      threads.set(tid, { name, ns: Number(ns), runs: Number(runs) });
    } catch {
      // ended meanwhile
    }
  }
  return { ticks, threads };
}

/** Counters of each process in `named` ([pid, role] pairs), to be handed to `usage` later. */
export function snapshot(named) {
  return { at: performance.now(), procs: named.map(([pid, role]) => ({ pid, role, c: counters(pid) })) };
}

/**
 * Per process between two snapshots: CPU in % of one core and wake-ups a second, with the threads
 * that woke most. A process's CPU is the larger of its tick count (which keeps the time of threads
 * that ended meanwhile, in 10 ms units) and the sum over its live threads (exact, but blind to
 * threads that ended); wake-ups count live threads only, so a process that starts a short-lived
 * thread per request shows fewer than it had.
 */
export function usage(before) {
  const after = snapshot(before.procs.map((p) => [p.pid, p.role]));
  const seconds = (after.at - before.at) / 1000;
  return before.procs.map((b, i) => {
    const a = after.procs[i].c;
    if (!b.c || !a) return { role: b.role, pid: b.pid, cpu: 0, wakeups: 0, threads: [] };
    let ns = 0;
    const woke = new Map();
    for (const [tid, t] of a.threads) {
      const was = b.c.threads.get(tid) ?? { ns: 0, runs: 0 };
      ns += t.ns - was.ns;
      woke.set(t.name, (woke.get(t.name) ?? 0) + (t.runs - was.runs));
    }
    const cpuSeconds = Math.max((a.ticks - b.c.ticks) / HZ, ns / 1e9);
    const threads = [...woke]
      .filter(([, n]) => n > 0)
      .sort((x, y) => y[1] - x[1])
      .map(([name, n]) => [name, n / seconds]);
    const wakeups = threads.reduce((sum, [, n]) => sum + n, 0);
    return { role: b.role, pid: b.pid, cpu: (100 * cpuSeconds) / seconds, wakeups, threads };
  });
}

/**
 * A process's memory in KiB from one read of smaps_rollup: PSS, and what it alone holds (USS). PSS
 * also charges it a share of every library, larger when fewer other processes map the same
 * libraries (a quiet machine gives a larger PSS). Zeros for a process gone meanwhile.
 */
export function memoryKb(pid) {
  let text = "";
  try {
    text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  } catch {
    // exited meanwhile
  }
  const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
  return { pss: kb("Pss"), uss: kb("Private_Clean") + kb("Private_Dirty") };
}

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}
/** "1.23 [1.10–1.40]": the median and the range of the measures, at `digits` decimals. */
export function spread(xs, digits = 2) {
  const f = (v) => v.toFixed(digits);
  return `${f(median(xs))} [${f(Math.min(...xs))}–${f(Math.max(...xs))}]`;
}
