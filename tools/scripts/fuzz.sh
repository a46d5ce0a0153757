#!/usr/bin/env bash
# Runs the request-path fuzzer for a bounded time (seconds, default 60) from the committed corpus.
# New inputs go to build-fuzz/corpus; crashes to build-fuzz/artifacts. Copy an input worth keeping
# into fuzz/corpus/request so `make test` replays it.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
BUILD=build-fuzz
cmake -S . -B "$BUILD" -G Ninja -DKESTRUN_PROFILE="${KESTRUN_PROFILE:-dev}" -DKESTRUN_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" --target kestrun-request-fuzzer
mkdir -p "$BUILD/corpus" "$BUILD/artifacts"
"$BUILD/bin/kestrun-request-fuzzer" -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
  -artifact_prefix="$BUILD/artifacts/" "$BUILD/corpus" fuzz/corpus/request
