#!/usr/bin/env bash
# The desktops suite (tests/e2e/desktops): the real program on GNOME Shell 43 on Wayland (with the
# AppIndicator extension and without, at scale 1 and 2), sway and X11, each inside the sandbox, with
# screenshots in out/desktops/<desktop>-<state>.png; then the budgets on GNOME beside Xvfb
# (out/desktops/budgets.md) and the README's GNOME picture (docs/screenshots/gnome.png, taken from
# the tray menu's shot).
#   desktops.sh [--fast] [JUNIT.xml]    --fast: the four desktops only, as `make test` runs them
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=$(realpath -m "${KESTRUN_BUILD_DIR:-build}")
OUT=$ROOT/out/desktops
mode=full
if [[ ${1:-} == --fast ]]; then mode=fast; shift; fi
junit=$(realpath -m "${1:-$OUT/junit.xml}")
[[ $(id -u) == 0 ]] || { echo "desktops: needs root (the sandbox uses namespaces)" >&2; exit 1; }
for bin in kestrun-desktop kestrun-helper kestrun-fake-sni-watcher kestrun-fake-pkexec kestrun-x11-close; do
  [[ -x $BUILD/bin/$bin ]] || { echo "desktops: $BUILD/bin/$bin is missing (make build)" >&2; exit 1; }
done
rm -rf "$OUT" && mkdir -p "$OUT" "$(dirname "$junit")"

env=(KESTRUN_BUILD_DIR="$BUILD" KESTRUN_DESKTOPS_OUT="$OUT")
[[ $mode == full ]] && env+=(KESTRUN_DESKTOPS=full)
status=0
# The sandbox has a /tmp of its own: the report is written under out/ and copied where it is asked.
tests/e2e/sandbox/sandbox run -- env "${env[@]}" npx --workspace tests/e2e vitest run \
  --config desktops/vitest.config.ts --reporter=default --reporter=junit \
  --outputFile.junit="$OUT/junit.xml" || status=1
[[ -f $OUT/junit.xml && $junit != "$OUT/junit.xml" ]] && cp "$OUT/junit.xml" "$junit"

if [[ $mode == full ]]; then
  echo "== budgets on GNOME Shell (Wayland) beside Xvfb (X11), in the sandbox's world"
  tests/e2e/sandbox/sandbox run --world -- env "${env[@]}" npx --workspace tests/e2e tsx desktops/budgets.ts || status=1
  if [[ -f $OUT/gnome-tray-menu.png ]]; then
    mkdir -p docs/screenshots && cp "$OUT/gnome-tray-menu.png" docs/screenshots/gnome.png
  fi
fi
echo "desktops: screenshots in out/desktops/:"
(cd "$OUT" && ls -- *.png 2>/dev/null | sed 's/^/  /')
exit $status
