# Sourced by run.sh and screens.sh: Kestrun inside the sandbox's world as it ships (the shell, the
# helper and the engine in one app folder), a private home, an X server, and an ordinary user's own
# session bus. Each function names what it sets.

# sandbox_app_env NAME: ROOT, BUILD, SANDBOX and SCRIPT (the calling script, by its full path);
# NAME starts every message.
sandbox_app_env() {
  APP_SCRIPT_NAME=$1
  ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
  BUILD="${KESTRUN_BUILD_DIR:-$ROOT/build}"
  SANDBOX="$ROOT/tests/e2e/sandbox/sandbox"
  SCRIPT="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
  export KESTRUN_BUILD_DIR="$BUILD" KESTRUN_PROFILE="${KESTRUN_PROFILE:-dev}"
}

app_fail() {
  echo "$APP_SCRIPT_NAME: $*" >&2
  exit 1
}

# require_built: root (the sandbox uses namespaces) and what `make build` makes; then the installed
# names from the layout table (KESTRUN_*, build/layout.env).
require_built() {
  [[ $(id -u) == 0 ]] || app_fail "needs root (the sandbox uses namespaces)"
  [[ -f "$BUILD/layout.env" ]] || app_fail "$BUILD/layout.env is missing (make build)"
  # shellcheck source=/dev/null
  . "$BUILD/layout.env"
  local bin
  for bin in kestrun-desktop "$KESTRUN_HELPER_NAME" kestrun-fake-pkexec kestrun-fake-sni-watcher; do
    [[ -x "$BUILD/bin/$bin" ]] || app_fail "$BUILD/bin/$bin is missing (make build)"
  done
}

# pick_engine: ENGINE, the real engine when `make deps` built it, else the engine double; then
# ENGINE_IS_DOUBLE is 1.
pick_engine() {
  ENGINE="$BUILD/bin/$KESTRUN_SHIPPED_ENGINE_NAME"
  ENGINE_IS_DOUBLE=0
  if [[ ! -x "$ENGINE" ]]; then
    ENGINE="$BUILD/bin/kestrun-engine-double"
    ENGINE_IS_DOUBLE=1
  fi
}

# lay_out_app DIR: the shell, the helper and the engine side by side, named as the package names them.
lay_out_app() {
  mkdir -p "$1"
  cp "$BUILD/bin/kestrun-desktop" "$BUILD/bin/$KESTRUN_HELPER_NAME" "$1/"
  cp "$ENGINE" "$1/$KESTRUN_SHIPPED_ENGINE_NAME"
}

# private_home DIR: a home with its XDG folders, exported as this session's.
private_home() {
  local home=$1
  mkdir -p "$home"/{data,config,cache,run}
  chmod 700 "$home/run"
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1
}

# start_xvfb NUMBER GEOMETRY: an X server on :NUMBER, waited for; DISPLAY and XVFB_PID set.
start_xvfb() {
  Xvfb ":$1" -screen 0 "$2" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [[ -S "/tmp/.X11-unix/X$1" ]] && break
    sleep 0.1
  done
  export DISPLAY=":$1"
}

# as_session_user USER FUNCTION: the calling script again as USER (its only group, no others) in a
# fresh session bus, running FUNCTION there (see run_session_function); what FUNCTION needs travels
# in exported variables. Its exit status.
as_session_user() {
  setpriv --reuid "$1" --regid "$1" --clear-groups -- dbus-run-session -- "$SCRIPT" __session "$2"
}

# run_session_function ARGS...: when the script was started by as_session_user, runs the function
# it names and exits with its status; otherwise returns.
run_session_function() {
  [[ "${1:-}" == __session ]] || return 0
  "$2"
  exit
}

# start_tray_host LOG: the stand-in tray host the shell's tray needs, in the background.
start_tray_host() {
  "$BUILD/bin/kestrun-fake-sni-watcher" >"$1" 2>&1 &
}
