#!/usr/bin/env bash
# clang-format (check only) over every tracked C++ file; clang-tidy over the product's own
# translation units in the compile database (not tests, benchmarks, fuzzers or tools); and the same
# units through clang's lock analysis, since GCC builds the product. Writes one JUnit case per tool
# to the given report.
# Usage: cpp-checks.sh BUILD_DIR REPORT.xml
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$1 report=$2
# Tracked and new files alike, as they are in the tree now.
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
  grep -E '^(common|helper|desktop|tools|tests|bench|fuzz)/' | sort -u |
  while read -r f; do [[ -f $f ]] && echo "$f"; done)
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

# The product's own entries of the compile database, one per source file: tests, test support and
# generated files (the embedded page) are left out, which keeps each step to a few minutes.
# product_units file|command: their file names, or their compile commands.
product_units() {
  node -e '
    const db = require(process.argv[1]);
    const root = process.argv[2] + "/";
    const own = /^(common|helper|desktop)\/src\//;
    const test = /(_test\.cpp|\/testing\/[^/]*)$/;
    const seen = new Set();
    for (const e of db) {
      const rel = e.file.startsWith(root) ? e.file.slice(root.length) : "";
      if (!own.test(rel) || test.test(rel) || seen.has(e.file)) continue;
      seen.add(e.file);
      console.log(process.argv[3] === "file" ? e.file : `cd ${JSON.stringify(e.directory)} && ${e.command}`);
    }' "$PWD/$build/compile_commands.json" "$PWD" "$1"
}

tidy() {
  local units
  units=$(product_units file)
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

# Clang's -Wthread-safety over the product's units (kestrun/thread_annotations.h): each unit's own
# command from the database, its compiler swapped for clang++, checked without code generation.
thread_safety() {
  local commands
  mapfile -t commands < <(product_units command | sed -E 's#&& [^ ]*(c\+\+|g\+\+) #\&\& clang++ #')
  [[ ${#commands[@]} -gt 0 ]] || { echo "no translation units in $build/compile_commands.json"; return 1; }
  printf '%s -fsyntax-only -Wthread-safety -Werror=thread-safety\0' "${commands[@]}" |
    xargs -0 -P 2 -n 1 bash -c
}

status=0
check clang-format clang-format --dry-run --Werror "${sources[@]}" || status=1
check clang-tidy tidy || status=1
check thread-safety thread_safety || status=1
echo "<testsuite name=\"cpp-checks\">$cases</testsuite>" >"$report"
exit $status
