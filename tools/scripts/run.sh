#!/usr/bin/env bash
# `make run`: Kestrun in the sandbox with its world (dev service, the places' servers). The shell,
# the helper and the engine sit together in an app folder as they ship; the first tunnel_prepare
# installs the helper through the sandbox's pkexec. With a display the window opens there; without
# one the shell runs under Xvfb, a walk drives it, and screenshots and a log land in out/run/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${KESTRUN_BUILD_DIR:-$ROOT/build}"
# `make bench` reuses the headless path with its own walk and output folder.
OUT="${KESTRUN_RUN_OUT:-$ROOT/out/run}"
WALK="${KESTRUN_RUN_WALK:-$ROOT/desktop/tools/run_walk.mjs}"
SANDBOX="$ROOT/tests/e2e/sandbox/sandbox"
export KESTRUN_BUILD_DIR="$BUILD" KESTRUN_PROFILE="${KESTRUN_PROFILE:-dev}"

[[ $(id -u) == 0 ]] || { echo "run: needs root (the sandbox uses namespaces)" >&2; exit 1; }
for bin in kestrun-desktop kestrun-helper kestrun-fake-pkexec kestrun-fake-sni-watcher; do
  [[ -x "$BUILD/bin/$bin" ]] || { echo "run: $BUILD/bin/$bin is missing (make build)" >&2; exit 1; }
done
if [[ -x "$BUILD/bin/kestrun-sing-box" ]]; then
  ENGINE="$BUILD/bin/kestrun-sing-box"
else
  ENGINE="$BUILD/bin/kestrun-engine-double"
  [[ "${1:-}" == __inside ]] || echo "run: the real engine is not built (make deps could not fetch it); the engine double stands in, so a connect comes up but carries no traffic"
fi
mkdir -p "$OUT"

if [[ "${1:-}" == __inside ]]; then
  # Inside the sandbox, as root: lay out the app folder as it ships.
  app=/tmp/kestrun-app
  mkdir -p "$app"
  cp "$BUILD/bin/kestrun-desktop" "$BUILD/bin/kestrun-helper" "$app/"
  cp "$ENGINE" "$app/kestrun-sing-box"
  home=/tmp/kestrun-home
  mkdir -p "$home"/{data,config,cache,run}
  chmod 700 "$home/run"
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1
  read -r api_base public_ip_url < <(node -e "const p = require('$ROOT/deploy/profiles/$KESTRUN_PROFILE.json'); console.log(p.api_base, p.public_ip_url)")

  if [[ -n "${KESTRUN_RUN_X11_RELAY:-}" ]]; then
    # /tmp is private here: reach the host's X server through the relay's socket.
    mkdir -p /tmp/.X11-unix
    ln -sf "$KESTRUN_RUN_X11_RELAY" "/tmp/.X11-unix/X${DISPLAY#*:}"
    if [[ -n "${KESTRUN_RUN_XAUTH_FD:-}" ]]; then
      cat "/proc/self/fd/$KESTRUN_RUN_XAUTH_FD" >"$home/Xauthority"
      export XAUTHORITY=$home/Xauthority
    fi
    echo "run: opening Kestrun on $DISPLAY (log: $OUT/run.log); end with Ctrl-C"
    exec dbus-run-session -- "$app/kestrun-desktop" 2>&1 | tee "$OUT/run.log"
  fi

  # Headless: the shell, its WebDriver and the walk run as an ordinary user, so the first
  # tunnel_prepare must install the helper through pkexec and have that user authorised.
  user=${KESTRUN_RUN_UID:-1000}
  walk=/tmp/kestrun-walk
  mkdir -p "$walk"
  chown -R "$user:$user" "$home" "$walk"
  Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X77 ]] && break; sleep 0.1; done
  export DISPLAY=:77
  set +e
  setpriv --reuid "$user" --regid "$user" --clear-groups -- dbus-run-session -- bash -c '
    "$1" >"$2/tray.log" 2>&1 &
    node "$3" "$4/kestrun-desktop" "$2" "$5" "$6" "$7"
  ' _ "$BUILD/bin/kestrun-fake-sni-watcher" "$walk" "$WALK" "$app" "$api_base" "$public_ip_url" "$BUILD/engine/FEATURES"
  status=$?
  cp "$walk"/* "$OUT"/
  exit $status
fi

rm -f "$OUT"/*.png "$OUT"/run.log "$OUT"/tray.log
export ENGINE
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
"$SANDBOX" run --world -- "$0" __inside
status=$?
[[ -z "${DISPLAY:-}" ]] && echo "run: screenshots and log in $OUT"
exit $status
