#!/usr/bin/env bash
# What a screen reader meets in the real window: kestrun-desktop under Xvfb in the sandbox (with the
# dev service, the helper and the engine), every screen walked by presses, and each screen's tree read
# through the session's AT-SPI bus: names, roles, states and the Tab order.
#   tests/e2e/a11y/a11y.sh [JUNIT_FILE]
# Writes JUNIT_FILE (default build/test-results/a11y.xml) and, per screen, the tree it read and what
# it found into out/a11y/. KESTRUN_A11Y_LANGS=en,… picks the languages (default: en,ru).
set -euo pipefail
# shellcheck source=tools/scripts/lib/sandbox-app.sh
. "$(dirname "$0")/../../../tools/scripts/lib/sandbox-app.sh"
sandbox_app_env a11y
OUT="$ROOT/out/a11y"
JUNIT="${1:-$BUILD/test-results/a11y.xml}"
[[ $JUNIT == /* ]] || JUNIT="$PWD/$JUNIT"

# As the ordinary user, in its own session bus: the accessibility bus a screen reader would use, the
# tray host, an unlocked keyring, then the walk.
a11y_session() {
  # The sandbox's home turns the toolkit's accessibility bridge off for the other walks.
  unset NO_AT_BRIDGE
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$A11Y_DIR/.bus.log" 2>&1 &
  local launcher=$! status=0
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1 && break
    sleep 0.1
  done
  start_tray_host "$A11Y_DIR/.tray.log"
  printf "" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null ||
    echo "a11y: gnome-keyring-daemon did not start; secrets go to their files" >&2
  (cd "$ROOT" && node --import tsx tests/e2e/a11y/walk.mjs "$APP_DIR/kestrun-desktop" "$A11Y_DIR" "$API_BASE") || status=$?
  kill "$launcher" 2>/dev/null || true
  return $status
}
run_session_function "$@"

require_built
pick_engine

if [[ "${1:-}" == __inside ]]; then
  export APP_DIR=/tmp/kestrun-app
  lay_out_app "$APP_DIR"
  private_home /tmp/kestrun-home
  mkdir -p "$HOME/config/gtk-3.0"
  # Reduced motion: a tree is read once the screen stands still.
  printf '[Settings]\ngtk-enable-animations=false\n' >"$HOME/config/gtk-3.0/settings.ini"
  API_BASE=$(node -e "console.log(require('$ROOT/deploy/profiles/$KESTRUN_PROFILE.json').api_base)")
  export API_BASE
  user=${KESTRUN_RUN_UID:-1000}
  export A11Y_DIR=/tmp/kestrun-a11y
  mkdir -p "$A11Y_DIR"
  cp "$KESTRUN_SANDBOX_DIR/world/admin-token" "$A11Y_DIR/.admin-token"
  chown -R "$user:$user" "$HOME" "$A11Y_DIR"
  start_xvfb 79 1400x1100x24
  status=0
  as_session_user "$user" a11y_session || status=$?
  kill "$XVFB_PID" 2>/dev/null || true
  rm -f "$A11Y_DIR/.admin-token"
  cp -r "$A11Y_DIR"/. "$OUT"/
  exit $status
fi

started=$(date +%s)
rm -rf "$OUT" && mkdir -p "$OUT" "$(dirname "$JUNIT")"
status=0
"$SANDBOX" run --world -- "$SCRIPT" __inside || status=$?
if [[ -f "$OUT/junit.xml" ]]; then
  cp "$OUT/junit.xml" "$JUNIT"
else
  status=1
fi
echo "a11y: done in $(($(date +%s) - started)) s; trees and findings in $OUT"
exit $status
