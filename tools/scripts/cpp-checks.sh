#!/usr/bin/env bash
# clang-format (check only) over every tracked C++ file, and clang-tidy over the product's own
# translation units in the compile database (not tests, benchmarks, fuzzers or tools). Writes one
# JUnit case per tool to the given report.
# Usage: cpp-checks.sh BUILD_DIR REPORT.xml
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$1 report=$2
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' | grep -E '^(common|helper|desktop|tools|tests|bench|fuzz)/')
cases=""

check() {  # check NAME COMMAND...: runs one tool, times it, records its outcome
  local name=$1; shift
  local start=$SECONDS out
  out=$("$@" 2>&1)
  local rc=$? took=$((SECONDS - start))
  echo "$name: $([[ $rc == 0 ]] && echo clean || echo findings) (${took}s)"
  if [[ $rc == 0 ]]; then
    cases+="<testcase name=\"$name\" time=\"$took\"/>"
  else
    echo "$out" | tail -n 60
    out=${out//&/&amp;}; out=${out//</&lt;}; out=${out//>/&gt;}; out=${out//\"/&quot;}
    cases+="<testcase name=\"$name\" time=\"$took\"><failure message=\"findings\">$out</failure></testcase>"
  fi
  return $rc
}

tidy() {
  # Only the product's sources: tests, test support and generated files (the embedded page) are
  # left out, which keeps this step to a few minutes.
  local units
  units=$(node -e '
    const db = require(process.argv[1]);
    const root = process.argv[2] + "/";
    const own = /^(common|helper|desktop)\/src\//;
    const test = /(_test\.cpp|\/testing\/[^/]*)$/;
    const files = [...new Set(db.map((e) => e.file))]
      .filter((f) => f.startsWith(root))
      .map((f) => f.slice(root.length))
      .filter((f) => own.test(f) && !test.test(f))
      .map((f) => root + f);
    console.log(files.join("\n"));' "$PWD/$build/compile_commands.json" "$PWD")
  [[ -n "$units" ]] || { echo "no translation units in $build/compile_commands.json"; return 1; }
  # shellcheck disable=SC2086
  local out rc
  out=$(run-clang-tidy -quiet -j 2 -p "$build" $units 2>&1)
  rc=$?
  # Any finding fails the check, each shown once however many units include its header.
  local findings
  findings=$(grep -E '(warning|error):' <<<"$out" | sort -u)
  [[ -n "$findings" ]] && { echo "$findings"; return 1; }
  [[ $rc == 0 ]] || { tail -n 20 <<<"$out"; return 1; }
}

status=0
check clang-format clang-format --dry-run --Werror "${sources[@]}" || status=1
check clang-tidy tidy || status=1
echo "<testsuite name=\"cpp-checks\">$cases</testsuite>" >"$report"
exit $status
