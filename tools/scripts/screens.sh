#!/usr/bin/env bash
# `make screenshots`: every screen and state of the page in the real window (kestrun-desktop under
# Xvfb in the sandbox, with the dev service, the helper and the engine), in the three layouts and
# the four languages, into out/screens/<area>/<screen>-<layout>-<lang>.png; the gallery's sections
# into out/screens/gallery/; an index page out/screens/index.html; and the README's three pictures
# into docs/screenshots/.
# KESTRUN_SCREENS_LANGS=en,… limits the languages; KESTRUN_SCREENS_NO_WALK or _NO_GALLERY skips a part.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${KESTRUN_BUILD_DIR:-$ROOT/build}"
OUT="$ROOT/out/screens"
SANDBOX="$ROOT/tests/e2e/sandbox/sandbox"
export KESTRUN_BUILD_DIR="$BUILD" KESTRUN_PROFILE="${KESTRUN_PROFILE:-dev}"

[[ $(id -u) == 0 ]] || { echo "screens: needs root (the sandbox uses namespaces)" >&2; exit 1; }
for bin in kestrun-desktop kestrun-helper kestrun-fake-pkexec kestrun-fake-sni-watcher; do
  [[ -x "$BUILD/bin/$bin" ]] || { echo "screens: $BUILD/bin/$bin is missing (make build)" >&2; exit 1; }
done
[[ -f "$ROOT/ui/dist-gallery/gallery.html" ]] || { echo "screens: ui/dist-gallery is missing (make gallery)" >&2; exit 1; }
if [[ -x "$BUILD/bin/kestrun-sing-box" ]]; then
  ENGINE="$BUILD/bin/kestrun-sing-box"
else
  ENGINE="$BUILD/bin/kestrun-engine-double"
fi

if [[ "${1:-}" == __inside ]]; then
  app=/tmp/kestrun-app
  mkdir -p "$app"
  cp "$BUILD/bin/kestrun-desktop" "$BUILD/bin/kestrun-helper" "$app/"
  cp "$ENGINE" "$app/kestrun-sing-box"
  home=/tmp/kestrun-home
  mkdir -p "$home"/{data,config/gtk-3.0,cache,run}
  chmod 700 "$home/run"
  # GTK's animation switch is what WebKitGTK reports as prefers-reduced-motion: shots stand still.
  printf '[Settings]\ngtk-enable-animations=false\n' >"$home/config/gtk-3.0/settings.ini"
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1
  api_base=$(node -e "console.log(require('$ROOT/deploy/profiles/$KESTRUN_PROFILE.json').api_base)")

  user=${KESTRUN_RUN_UID:-1000}
  shots=/tmp/kestrun-shots
  mkdir -p "$shots"
  # The walk runs as an ordinary user; what it needs root for goes through this fixed menu.
  control=/tmp/kestrun-control
  mkfifo "$control"
  cp "$KESTRUN_SANDBOX_DIR/world/admin-token" "$shots/.admin-token"
  # The URL opener's handlers: a stand-in browser and mail program that open nothing. Each runs a
  # link in $shots that the walk makes (/bin/true) or removes, so opening a link works or fails.
  mkdir -p "$home/data/applications"
  for handler in browser:https mail-program:mailto; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nNoDisplay=true\nExec=%s %%u\nMimeType=x-scheme-handler/%s;\n' \
      "${handler%%:*}" "$shots/${handler%%:*}" "${handler#*:}" >"$home/data/applications/kestrun-walk-${handler%%:*}.desktop"
  done
  # The system's browser is taken out of the choice: without the stand-in, no browser is left.
  printf '[Default Applications]\nx-scheme-handler/https=kestrun-walk-browser.desktop\nx-scheme-handler/mailto=kestrun-walk-mail-program.desktop\n[Removed Associations]\nx-scheme-handler/https=chromium.desktop;\n' \
    >"$home/config/mimeapps.list"
  ln -sf /bin/true "$shots/browser"
  chown -R "$user:$user" "$home" "$shots" "$control"
  node -e 'console.log(JSON.stringify(require(process.argv[1]).places.map(p => p.ipv4)))' \
    "$KESTRUN_SANDBOX_DIR/world/world.json" >"$shots/.places"
  read -r -a places < <(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).join(" "))' "$shots/.places")
  (
    while true; do
      while read -r cmd; do
        case "$cmd" in
          offline-on | offline-off | silent-on | silent-off)
            # offline: the places refuse at once, what the page's probe sees as offline; silent:
            # they take the probe's packets and never answer, so a measurement runs to its time-out.
            flag=-I; [[ $cmd == *-off ]] && flag=-D
            action=(REJECT --reject-with tcp-reset); [[ $cmd == silent-* ]] && action=(DROP)
            for ip in "${places[@]}"; do
              "$SANDBOX" world -- iptables "$flag" INPUT -p tcp -d "$ip" --dport 443 -j "${action[@]}" || true
            done ;;
          pkexec-refuse) : >"$KESTRUN_SANDBOX_DIR/pkexec-refuse" ;;
          # A machine that never had the helper, so each language's walk meets its installation.
          helper-uninstall) "$app/kestrun-helper" uninstall >/dev/null 2>&1 || true ;;
          pkexec-allow) rm -f "$KESTRUN_SANDBOX_DIR/pkexec-refuse" ;;
        esac
        echo "$cmd" >>"$shots/.control.log"
      done <"$control"
    done
  ) &
  control_pid=$!

  Xvfb :78 -screen 0 1400x1100x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X78 ]] && break; sleep 0.1; done
  export DISPLAY=:78
  set +e
  setpriv --reuid "$user" --regid "$user" --clear-groups -- dbus-run-session -- bash -c '
    "$1" >"$2/.tray.log" 2>&1 &
    # An unlocked keyring with an empty password, so secrets are stored without a prompt.
    printf "" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    walk=0
    if [[ -z "${KESTRUN_SCREENS_NO_WALK:-}" ]]; then
      node "$3/screens_walk.mjs" "$4/kestrun-desktop" "$2" "$5" "$6"; walk=$?
    fi
    gallery=0
    if [[ -z "${KESTRUN_SCREENS_NO_GALLERY:-}" ]]; then
      node "$3/screens_gallery.mjs" "$4/kestrun-desktop" "$2" "$7"; gallery=$?
    fi
    exit $((walk || gallery))
  ' _ "$BUILD/bin/kestrun-fake-sni-watcher" "$shots" "$ROOT/desktop/tools" "$app" "$api_base" \
    "$control" "$ROOT/ui/dist-gallery"
  status=$?
  kill "$control_pid" "$xvfb_pid" 2>/dev/null
  # The dev service's admin token stays in the sandbox.
  rm -f "$shots/.admin-token"
  cp -r "$shots"/. "$OUT"/
  exit $status
fi

started=$(date +%s)
# Only this run's shots count: the index lists what the walks' manifests name.
mkdir -p "$OUT"
rm -f "$OUT"/index.html "$OUT"/.manifest*.json
status=0
"$SANDBOX" run --world -- "$0" __inside || status=$?
node "$ROOT/desktop/tools/screens_index.mjs" "$OUT"
mkdir -p "$ROOT/docs/screenshots"
# The README's pictures: onboarding, Home on and Places, phone layout, in English, made small.
for pair in onboarding/welcome1:onboarding home/on:home-on places/auto:places; do
  src="$OUT/${pair%%:*}-phone-en.png"
  [[ -f "$src" ]] && convert "$src" -resize 50% -colors 128 "PNG8:$ROOT/docs/screenshots/${pair##*:}.png"
done
echo "screens: done in $(($(date +%s) - started)) s; index: $OUT/index.html"
exit $status
