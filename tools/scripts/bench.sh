#!/usr/bin/env bash
# Benchmarks: prints figures and ratios, asserts nothing about speed. Expects `make build` first.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${KESTRUN_BUILD_DIR:-build}
cmake --build "$BUILD" --target kestrun-helper-bench kestrun-helper-micro-bench >/dev/null
# shellcheck source=/dev/null
. "$BUILD/layout.env"
ENGINE="$BUILD/bin/$KESTRUN_SHIPPED_ENGINE_NAME"

echo "== kestrun-helper request path (micro-benchmarks)"
"$BUILD/bin/kestrun-helper-micro-bench" --benchmark_min_time=0.2

echo "== kestrun-helper service (whole process, in the sandbox)"
KESTRUN_BIN_DIR="$PWD/$BUILD/bin" KESTRUN_BUILD_DIR="$PWD/$BUILD" \
  tests/e2e/sandbox/sandbox run -- "$PWD/$BUILD/bin/kestrun-helper-bench"

echo "== kestrun-desktop (whole process, under Xvfb)"
KESTRUN_BUILD_DIR="$PWD/$BUILD" bash bench/desktop_bench.sh

if [[ -x "$ENGINE" ]]; then
  echo "== the real engine through kestrun-helper (in the sandbox's world)"
  tests/e2e/sandbox/sandbox run --world -- node "$PWD/bench/engine_bench.mjs" "$PWD/$BUILD/bin" \
    "${ENGINE_BENCH_ROUNDS:-10}" "${ENGINE_BENCH_MB:-200}"
else
  echo "== the real engine: not built here (make deps could not build it); skipped"
fi

echo "== the longest frame while a screen changes (the built page in Chromium, tab switches)"
(cd ui && npx tsx e2e/frames.bench.ts) || echo "frames bench: failed"

# The page's budgets in the real window: run.sh's headless sandbox path with the budget walk.
echo "== the page's budgets against a bare web view measured beside it (ratios), window shown and in the tray (kestrun-desktop under Xvfb, in the sandbox; figures in out/bench/)"
env -u DISPLAY KESTRUN_BUILD_DIR="$PWD/$BUILD" KESTRUN_RUN_OUT="$PWD/out/bench" \
  KESTRUN_RUN_WALK="$PWD/desktop/tools/budgets.mjs" tools/scripts/run.sh ||
  echo "budgets: the walk failed; see out/bench/budgets.log"

if [[ -x "$ENGINE" ]]; then
  echo "== the first run in the real window, by presses (median of 5)"
  KESTRUN_BUILD_DIR="$PWD/$BUILD" tests/e2e/desktop/first_run_bench.sh 5 ||
    echo "first-run bench: failed"
fi
