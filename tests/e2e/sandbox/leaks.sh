#!/usr/bin/env bash
# The leak table: every scenario of kestrun-leak-report in a sandbox (with its world) of its own,
# so nothing one scenario leaves in the client's network reaches the next. Packet lines go to
# standard error. KESTRUN_LEAK_EVENT_AT_MS (default 2500) places each scenario's event within the
# once-a-second traffic; 2000 puts it on a round, so the helper's own reaction time shows.
# KESTRUN_LEAK_DNS_REDIRECT=off measures the DNS rows without the helper's DNS redirect.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${KESTRUN_BUILD_DIR:-$HERE/../../../build}"
BUILD="$(cd "$BUILD" && pwd)"
BIN="${KESTRUN_BIN_DIR:-$BUILD/bin}"
report="$BIN/kestrun-leak-report"
if [[ ! -x "$BIN/kestrun-sing-box" ]]; then
  echo "leaks: the real engine is not built here (make deps); nothing measured"
  exit 0
fi
echo "| scenario | engine | kill switch | packets outside the tunnel | notes |"
echo "|---|---|---|---|---|"
status=0
for ((i = 0; i < $("$report"); i++)); do
  KESTRUN_BIN_DIR="$BIN" KESTRUN_BUILD_DIR="$BUILD" \
    "$HERE/sandbox" run --world -- "$report" "$i" || status=1
done
exit $status
