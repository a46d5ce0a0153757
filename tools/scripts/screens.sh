#!/usr/bin/env bash
# `make screenshots`: every screen and state of the page in the real window (kestrun-desktop under
# Xvfb in the sandbox, with the dev service, the helper and the engine), in the three layouts and
# the four languages, into out/screens/<area>/<screen>-<layout>-<lang>.png; the gallery's sections
# into out/screens/gallery/; an index page out/screens/index.html; and the README's three pictures
# into docs/screenshots/.
#   tools/scripts/screens.sh [LANG...]
# The languages (en, fr, ru, zh; all by default) come from the arguments or KESTRUN_SCREENS_LANGS,
# separated by commas or spaces; one it does not know is refused. KESTRUN_SCREENS_NO_WALK or
# _NO_GALLERY skips a part.
set -euo pipefail
# shellcheck source=tools/scripts/lib/sandbox-app.sh
. "$(dirname "$0")/lib/sandbox-app.sh"
sandbox_app_env screens
OUT="$ROOT/out/screens"

# As the ordinary user, in its own session bus: the tray host, an unlocked keyring with an empty
# password (secrets are stored without a prompt), then the screens' walk and the gallery's.
shots_session() {
  start_tray_host "$SHOTS_DIR/.tray.log"
  printf "" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null ||
    echo "screens: gnome-keyring-daemon did not start; secrets go to their files" >&2
  local walk=0 gallery=0
  if [[ -z "${KESTRUN_SCREENS_NO_WALK:-}" ]]; then
    node "$ROOT/desktop/tools/screens_walk.mjs" "$APP_DIR/kestrun-desktop" "$SHOTS_DIR" "$API_BASE" \
      "$CONTROL" || walk=$?
  fi
  if [[ -z "${KESTRUN_SCREENS_NO_GALLERY:-}" ]]; then
    node "$ROOT/desktop/tools/screens_gallery.mjs" "$APP_DIR/kestrun-desktop" "$SHOTS_DIR" \
      "$ROOT/ui/dist-gallery" || gallery=$?
  fi
  return $((walk || gallery))
}
run_session_function "$@"

# The languages, checked before anything starts: a name the page does not know would otherwise be
# shot in English under that name.
if [[ "${1:-}" != __inside ]]; then
  read -r -a known < <(node --input-type=module -e \
    "import { LANGS } from '$ROOT/desktop/tools/screens_lib.mjs'; console.log(LANGS.join(' '))")
  IFS=', ' read -r -a asked <<<"${*:-${KESTRUN_SCREENS_LANGS:-${known[*]}}}"
  langs=()
  for l in "${asked[@]}"; do
    [[ -z $l ]] && continue
    [[ " ${known[*]} " == *" $l "* ]] || app_fail "unknown language \"$l\" (known: ${known[*]})"
    langs+=("$l")
  done
  ((${#langs[@]})) || app_fail "no language given (known: ${known[*]})"
  KESTRUN_SCREENS_LANGS=$(IFS=,; echo "${langs[*]}")
  export KESTRUN_SCREENS_LANGS
fi

require_built
[[ -f "$ROOT/ui/dist-gallery/gallery.html" ]] || app_fail "ui/dist-gallery is missing (make gallery)"
pick_engine

if [[ "${1:-}" == __inside ]]; then
  export APP_DIR=/tmp/kestrun-app
  lay_out_app "$APP_DIR"
  private_home /tmp/kestrun-home
  home=$HOME
  mkdir -p "$home/config/gtk-3.0"
  # GTK's animation switch is what WebKitGTK reports as prefers-reduced-motion: shots stand still.
  printf '[Settings]\ngtk-enable-animations=false\n' >"$home/config/gtk-3.0/settings.ini"
  API_BASE=$(node -e "console.log(require('$ROOT/deploy/profiles/$KESTRUN_PROFILE.json').api_base)")
  export API_BASE

  user=${KESTRUN_RUN_UID:-1000}
  export SHOTS_DIR=/tmp/kestrun-shots
  shots=$SHOTS_DIR
  mkdir -p "$shots"
  # The walk runs as an ordinary user; what it needs root for goes through this fixed menu.
  export CONTROL=/tmp/kestrun-control
  control=$CONTROL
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
          engine-broken-on)
            # An installed engine that cannot start: the helper's start fails, as with a damaged
            # install, and the page shows the connect it could not make.
            mv -f "$KESTRUN_ENGINE_PATH" "$KESTRUN_ENGINE_PATH.walk-saved" &&
              printf '#!/bin/sh\necho "engine: broken for the walk" >&2\nexit 1\n' >"$KESTRUN_ENGINE_PATH" &&
              chmod 755 "$KESTRUN_ENGINE_PATH" || true ;;
          engine-broken-off)
            [[ -f "$KESTRUN_ENGINE_PATH.walk-saved" ]] && mv -f "$KESTRUN_ENGINE_PATH.walk-saved" "$KESTRUN_ENGINE_PATH" ;;
          pkexec-refuse) : >"$KESTRUN_SANDBOX_DIR/pkexec-refuse" ;;
          # A machine that never had the helper, so each language's walk meets its installation.
          helper-uninstall) "$APP_DIR/$KESTRUN_HELPER_NAME" uninstall >/dev/null 2>&1 || true ;;
          pkexec-allow) rm -f "$KESTRUN_SANDBOX_DIR/pkexec-refuse" ;;
        esac
        echo "$cmd" >>"$shots/.control.log"
      done <"$control"
    done
  ) &
  control_pid=$!

  start_xvfb 78 1400x1100x24
  status=0
  as_session_user "$user" shots_session || status=$?
  kill "$control_pid" "$XVFB_PID" 2>/dev/null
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
"$SANDBOX" run --world -- "$SCRIPT" __inside || status=$?
node "$ROOT/desktop/tools/screens_index.mjs" "$OUT"
mkdir -p "$ROOT/docs/screenshots"
# The README's pictures: onboarding, Home on and Places, phone layout, in English, made small. A
# walk in English that left one out fails the run.
if [[ -z "${KESTRUN_SCREENS_NO_WALK:-}" && ",${KESTRUN_SCREENS_LANGS:-en}," == *,en,* ]]; then
  for pair in onboarding/welcome1:onboarding home/on:home-on places/auto:places; do
    src="$OUT/${pair%%:*}-phone-en.png"
    if [[ -f "$src" ]]; then
      convert "$src" -resize 50% -colors 128 "PNG8:$ROOT/docs/screenshots/${pair##*:}.png"
    else
      echo "screens: $src is missing, so docs/screenshots/${pair##*:}.png was not made" >&2
      status=1
    fi
  done
fi
echo "screens: done in $(($(date +%s) - started)) s; index: $OUT/index.html"
exit $status
