#!/usr/bin/env bash
# The first run's length in the real window, by scripted presses: from starting kestrun-desktop on a
# fresh profile to Home shown and to the tunnel up, median of N runs (default 5), each in a fresh
# sandbox with its world. Needs root, the built engine and desktop_engine_tests.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
BUILD="${KESTRUN_BUILD_DIR:-$ROOT/build}"
runs=${1:-5}
home=() connected=()
for i in $(seq "$runs"); do
  line=$("$ROOT/tests/e2e/sandbox/sandbox" run --world -- env KESTRUN_BIN_DIR="$BUILD/bin" \
    "$BUILD/bin/desktop_engine_tests" --gtest_filter=FirstRun.* 2>&1 | grep '^first run:' || true)
  [[ -n "$line" ]] || { echo "first-run bench: run $i did not reach a tunnel" >&2; exit 1; }
  echo "run $i: ${line#first run: }"
  read -r h c < <(sed -E 's/.*Home after ([0-9]+) ms, connected after ([0-9]+) ms.*/\1 \2/' <<<"$line")
  home+=("$h") connected+=("$c")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }
echo "first run, median of $runs: Home after $(median "${home[@]}") ms, connected after $(median "${connected[@]}") ms"
