#!/usr/bin/env bash
# Whole-process figures of kestrun-desktop under Xvfb, each on a private session bus and home:
# exec -> first page script and -> first frame of the page (median of runs), PSS of the shell and
# its web processes when idle, their CPU over 60 s idle, the bridge round trip, and the idle CPU of
# the connect arch's looping motion in each state (from the gallery build).
# Prints figures; asserts nothing.  Env: RUNS (default 5), IDLE_SECONDS (default 60).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SHELL_BIN="${KESTRUN_BUILD_DIR:-$ROOT/build}/bin/kestrun-desktop"
RUNS="${RUNS:-5}"
IDLE_SECONDS="${IDLE_SECONDS:-60}"
[[ -x "$SHELL_BIN" ]] || { echo "bench: $SHELL_BIN is missing (make build)" >&2; exit 1; }

if [[ "${1:-}" != __inside ]]; then
  work=$(mktemp -d /tmp/kestrun-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  display=:$((200 + $$ % 300))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
  DISPLAY=$display HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1 dbus-run-session -- "$0" __inside "$work"
  exit
fi
work=$2

descendants() {  # the pid and every process below it
  local pid=$1
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do descendants "$child"; done
}
cpu_ticks() {  # utime + stime of the given pids
  local sum=0
  for p in "$@"; do
    local stat; stat=$(cat /proc/"$p"/stat 2>/dev/null) || continue
    stat=${stat##*) }
    read -r -a f <<<"$stat"
    sum=$((sum + f[11] + f[12]))
  done
  echo "$sum"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/script" ; : >"$work/paint"
for i in $(seq "$RUNS"); do
  trace="$work/trace.$i"
  KESTRUN_STARTUP_TRACE="$trace" "$SHELL_BIN" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do grep -q first-paint "$trace" 2>/dev/null && break; sleep 0.05; done
  awk '$1=="first-script"{print $2}' "$trace" >>"$work/script"
  awk '$1=="first-paint"{print $2}' "$trace" >>"$work/paint"
  if ((i < RUNS)); then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
done
echo "start-up: exec -> first page script (DOMContentLoaded): median $(median <"$work/script") ms over $RUNS runs"
echo "start-up: exec -> first frame of the page: median $(median <"$work/paint") ms over $RUNS runs"

sleep 10  # let the last instance settle
pids=$(descendants "$pid")
pss=0
for p in $pids; do
  kb=$(awk '/^Pss:/{print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
  name=$(cat /proc/"$p"/comm 2>/dev/null || echo "?")
  echo "idle: PSS $((kb / 1024)) MB  $name ($p)"
  pss=$((pss + kb))
done
echo "idle: total PSS $((pss / 1024)) MB (shell and its web processes)"
t0=$(cpu_ticks $pids)
sleep "$IDLE_SECONDS"
t1=$(cpu_ticks $pids)
hz=$(getconf CLK_TCK)
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$IDLE_SECONDS" \
  'BEGIN {printf "idle: CPU %.2f s over %d s (%.2f%% of one core), all processes\n", d/hz, s, 100*d/hz/s}'
kill "$pid"; wait "$pid" 2>/dev/null || true

node "$ROOT/bench/desktop_bridge.mjs" "$SHELL_BIN"
if [[ -f "$ROOT/ui/dist-gallery/gallery.html" ]]; then
  node "$ROOT/bench/desktop_motion.mjs" "$SHELL_BIN" "$ROOT/ui/dist-gallery" "${MOTION_SECONDS:-30}"
fi
