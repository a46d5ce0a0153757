#!/usr/bin/env bash
# Runs every suite, each writing JUnit XML, and ends with one line summed over all of them.
set -uo pipefail
cd "$(dirname "$0")/../.."
results=build/test-results
rm -rf "$results" && mkdir -p "$results"
failed_suites=()

suite() {  # suite NAME COMMAND...: runs one suite; a crash without a report counts as a failure
  local name=$1; shift
  echo "== $name"
  if ! "$@"; then failed_suites+=("$name"); fi
  if ! compgen -G "$results/$name*.xml" >/dev/null; then
    echo "<testsuite name=\"$name\"><testcase name=\"$name\"><failure message=\"no report\"/></testcase></testsuite>" >"$results/$name.xml"
  fi
}

missing() {  # missing NAME WHY: a suite that cannot run fails by name instead of vanishing
  local name=$1 why=$2
  echo "== $name: $why" >&2
  failed_suites+=("$name")
  echo "<testsuite name=\"$name\"><testcase name=\"$name\"><failure message=\"$why\"/></testcase></testsuite>" >"$results/$name.xml"
}

require() {  # require NAME FILE: true when FILE exists, else the suite NAME fails as missing
  [[ -e $2 ]] || { missing "$1" "$2 is missing"; return 1; }
}

sanitized_build() {  # sanitized_build DIR MODE TARGET
  cmake -S . -B "$1" -G Ninja -DKESTRUN_PROFILE="$KESTRUN_PROFILE" -DKESTRUN_SANITIZE="$2" >/dev/null \
    && cmake --build "$1" --target "$3"
}

ctest_suite() {  # ctest_suite NAME DIR [ctest args]
  local name=$1 dir=$2; shift 2
  suite "$name" ctest --test-dir "$dir" --output-on-failure --timeout 300 -j2 \
    --output-junit "$PWD/$results/$name.xml" "$@"
}

vitest_suite() {  # vitest_suite NAME WORKSPACE [vitest args]
  local name=$1 ws=$2; shift 2
  suite "$name" npx --workspace "$ws" vitest run --reporter=default --reporter=junit \
    --outputFile.junit="$PWD/$results/$name.xml" "$@"
}

suite_regex() {  # suite_regex LABEL: the CTest names of the suites carrying that label
  local names; names=$(grep -v '^$' "build/suites-$1.txt" | paste -sd'|')
  [[ -n "$names" ]] && echo "^($names)\\."
}

sanitized_suite() {  # sanitized_suite NAME DIR MODE LABEL: one label's suites in a sanitizer build
  local name=$1 dir=$2 mode=$3 label=$4 regex
  if ! regex=$(suite_regex "$label"); then
    missing "$name" "no suites labelled $label in build/suites-$label.txt"
  elif ! sanitized_build "$dir" "$mode" "${label}_suites"; then
    missing "$name" "the $mode build of the $label suites failed"
  else
    ctest_suite "$name" "$dir" -R "$regex"
  fi
}

suite cpp-checks tools/scripts/cpp-checks.sh build "$results/cpp-checks.xml"
ctest_suite cpp build
sanitized_suite cpp-asan build-asan address sanitize
sanitized_suite cpp-tsan build-tsan thread concurrency
# The engine's WireGuard module, under the race detector (Go fetches nothing here: make deps did).
wireguard_compat() {
  (cd engine/wireguard-compat && GOPROXY=off go test -race -count=1 -json ./...) \
    | node tools/scripts/go-junit.mjs wireguard-compat "$PWD/$results/wireguard-compat.xml"
}
suite wireguard-compat wireguard_compat
ui_lint() {  # ESLint (import circles included) and Prettier's check; a clean run is one passing case
  (cd ui && npx eslint . && npx prettier --check .) \
    && echo '<testsuite name="ui-lint"><testcase name="eslint and prettier"/></testsuite>' >"$results/ui-lint.xml"
}
suite ui-lint ui_lint
vitest_suite ui ui
require dev-service tools/dev-service/vitest.config.ts && vitest_suite dev-service tools/dev-service
require browser ui/vitest.e2e.config.ts && vitest_suite browser ui --config vitest.e2e.config.ts
require e2e tests/e2e/vitest.config.ts && vitest_suite e2e tests/e2e
# The real window on GNOME Shell (Wayland, with the AppIndicator extension and without), sway and
# X11, each in the sandbox; `make desktops` adds scale 2, both WebKit renderers and the budgets.
suite desktops tools/scripts/desktops.sh --fast "$PWD/$results/desktops.xml"
# What a screen reader reads on every screen of the real window, through the AT-SPI bus.
suite a11y tests/e2e/a11y/a11y.sh "$results/a11y.xml"

node tools/scripts/test-summary.mjs "$results" "${failed_suites[@]}"
