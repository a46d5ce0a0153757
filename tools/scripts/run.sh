#!/usr/bin/env bash
# `make run`: Kestrun in the sandbox with its world (dev service, the places' servers). The shell,
# the helper and the engine sit together in an app folder as they ship; the first tunnel_prepare
# installs the helper through the sandbox's pkexec. With a display the window opens there; without
# one the shell runs under Xvfb, a walk drives it, and screenshots and a log land in out/run/.
set -euo pipefail
# shellcheck source=tools/scripts/lib/sandbox-app.sh
. "$(dirname "$0")/lib/sandbox-app.sh"
sandbox_app_env run
# `make bench` reuses the headless path with its own walk and output folder.
OUT="${KESTRUN_RUN_OUT:-$ROOT/out/run}"
WALK="${KESTRUN_RUN_WALK:-$ROOT/desktop/tools/run_walk.mjs}"

# As the ordinary user, in its own session bus: the tray host, and the walk driving the shell.
walk_session() {
  start_tray_host "$WALK_DIR/tray.log"
  node "$WALK" "$APP_DIR/kestrun-desktop" "$WALK_DIR" "$API_BASE" "$PUBLIC_IP_URL" \
    "$BUILD/engine/FEATURES"
}
run_session_function "$@"

require_built
pick_engine
mkdir -p "$OUT"

if [[ "${1:-}" == __inside ]]; then
  # Inside the sandbox, as root: lay out the app folder as it ships.
  export APP_DIR=/tmp/kestrun-app
  lay_out_app "$APP_DIR"
  private_home /tmp/kestrun-home
  read -r API_BASE PUBLIC_IP_URL < <(node -e "const p = require('$ROOT/deploy/profiles/$KESTRUN_PROFILE.json'); console.log(p.api_base, p.public_ip_url)")
  export API_BASE PUBLIC_IP_URL

  if [[ -n "${KESTRUN_RUN_X11_RELAY:-}" ]]; then
    # /tmp is private here: reach the host's X server through the relay's socket.
    mkdir -p /tmp/.X11-unix
    ln -sf "$KESTRUN_RUN_X11_RELAY" "/tmp/.X11-unix/X${DISPLAY#*:}"
    if [[ -n "${KESTRUN_RUN_XAUTH_FD:-}" ]]; then
      cat "/proc/self/fd/$KESTRUN_RUN_XAUTH_FD" >"$HOME/Xauthority"
      export XAUTHORITY=$HOME/Xauthority
    fi
    echo "run: opening Kestrun on $DISPLAY (log: $OUT/run.log); end with Ctrl-C"
    exec dbus-run-session -- "$APP_DIR/kestrun-desktop" 2>&1 | tee "$OUT/run.log"
  fi

  # Headless: the shell, its WebDriver and the walk run as an ordinary user, so the first
  # tunnel_prepare must install the helper through pkexec and have that user authorised.
  user=${KESTRUN_RUN_UID:-1000}
  export WALK_DIR=/tmp/kestrun-walk
  mkdir -p "$WALK_DIR"
  chown -R "$user:$user" "$HOME" "$WALK_DIR"
  start_xvfb 77 1280x1024x24
  status=0
  as_session_user "$user" walk_session || status=$?
  cp "$WALK_DIR"/* "$OUT"/
  exit $status
fi

if [[ $ENGINE_IS_DOUBLE == 1 ]]; then
  echo "run: the real engine is not built (make deps could not fetch it); the engine double stands in, so a connect comes up but carries no traffic"
fi
rm -f "$OUT"/*.png "$OUT"/run.log "$OUT"/tray.log
display_number=${DISPLAY:-}
display_number=${display_number#*:}
display_number=${display_number%%.*}
if [[ -n "${DISPLAY:-}" && -S "/tmp/.X11-unix/X$display_number" ]]; then
  # The sandbox hides the host's /tmp; a relay on a path it can see forwards to the X socket.
  relay="$OUT/x11-relay.sock"
  rm -f "$relay"
  node -e '
    const net = require("net");
    net.createServer((c) => {
      const x = net.connect(process.argv[2]);
      c.pipe(x); x.pipe(c);
      c.on("error", () => x.destroy()); x.on("error", () => c.destroy());
    }).listen(process.argv[1]);
  ' "$relay" "/tmp/.X11-unix/X$display_number" &
  relay_pid=$!
  trap 'kill $relay_pid 2>/dev/null; rm -f "$relay"' EXIT
  trap 'exit 130' INT TERM
  for _ in $(seq 50); do [[ -S "$relay" ]] && break; sleep 0.1; done
  export KESTRUN_RUN_X11_RELAY="$relay" DISPLAY=":$display_number"
  if [[ -n "${XAUTHORITY:-}" && -r "$XAUTHORITY" ]]; then
    exec 8<"$XAUTHORITY"
    export KESTRUN_RUN_XAUTH_FD=8
  elif [[ -r "$HOME/.Xauthority" ]]; then
    exec 8<"$HOME/.Xauthority"
    export KESTRUN_RUN_XAUTH_FD=8
  fi
else
  unset DISPLAY
  echo "run: no display; running under Xvfb and walking a first run by presses with the demo key (out/run/)"
fi
status=0
"$SANDBOX" run --world -- "$SCRIPT" __inside || status=$?
[[ -z "${DISPLAY:-}" ]] && echo "run: screenshots and log in $OUT"
exit $status
