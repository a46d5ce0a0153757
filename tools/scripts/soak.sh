#!/usr/bin/env bash
# The soak: connect/disconnect cycles through the real helper in the sandbox's world, with the
# engine double and then the real engine (SOAK_CYCLES each, 1000 unless told). Expects `make build`.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${KESTRUN_BUILD_DIR:-build}
cmake --build "$BUILD" --target kestrun-helper kestrun-engine-double kestrun-fake-pkexec >/dev/null
# shellcheck source=/dev/null
. "$BUILD/layout.env"
if [[ ! -x $BUILD/bin/$KESTRUN_SHIPPED_ENGINE_NAME ]]; then
  echo "soak: the real engine is not built here (make deps); it needs $BUILD/bin/$KESTRUN_SHIPPED_ENGINE_NAME" >&2
  exit 1
fi
KESTRUN_BIN_DIR="$PWD/$BUILD/bin" KESTRUN_BUILD_DIR="$PWD/$BUILD" \
  tests/e2e/sandbox/sandbox run --world -- node "$PWD/bench/soak.mjs" "$PWD/$BUILD/bin" "${SOAK_CYCLES:-1000}"
