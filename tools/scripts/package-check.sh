#!/usr/bin/env bash
# Validates the built package: desktop entry, AppStream metainfo, polkit action, and lintian errors.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${BUILD:-build}
ROOT=$BUILD/pkg/root
# shellcheck source=/dev/null
. "$BUILD/layout.env"
APP_ID=$KESTRUN_APP_ID
VERSION=$(sed -n 's/^Version: //p' "$ROOT/DEBIAN/control")
DEB=$BUILD/pkg/kestrun_${VERSION}_$(dpkg --print-architecture).deb
failed=0
check() {
  local name=$1
  shift
  if "$@"; then echo "package-check: $name ok"; else echo "package-check: $name FAILED" >&2; failed=1; fi
}

check desktop-file-validate desktop-file-validate "$ROOT/usr/share/applications/$APP_ID.desktop"
check appstreamcli appstreamcli validate --no-net --no-color "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml"

# pkexec picks the action by the program's path, so the path must be the packaged helper.
policy_path() {
  local policy=$ROOT/usr/share/polkit-1/actions/$APP_ID.policy path
  path=$(sed -n 's|.*key="org.freedesktop.policykit.exec.path">\([^<]*\)<.*|\1|p' "$policy")
  [[ -n $path ]] && dpkg-deb -c "$DEB" | awk '{print substr($6, 2)}' | grep -qx "$path" \
    && grep -q 'xml:lang="fr"' "$policy" && grep -q 'xml:lang="ru"' "$policy" \
    && grep -q 'xml:lang="zh_CN"' "$policy"
}
check "polkit action" policy_path

# What dpkg installs keeps the modes packed in the .deb, whatever the umask it was built under:
# folders 0755, programs 0755, every other file 0644; the polkit action and the metainfo are read
# by daemons running as other users.
modes() {
  local wrong
  wrong=$(dpkg-deb -c "$DEB" | awk '
    { mode = $1; path = $6 }
    mode ~ /^d/ { if (mode != "drwxr-xr-x") print mode, path; next }
    mode ~ /^l/ { next }
    path ~ "^./'"${KESTRUN_APP_DIR#/}"'/" { if (mode != "-rwxr-xr-x") print mode, path; next }
    { if (mode != "-rw-r--r--") print mode, path }')
  [[ -z $wrong ]] || { echo "$wrong" | head -20 >&2; return 1; }
  local f
  for f in "usr/share/polkit-1/actions/$APP_ID.policy" "usr/share/metainfo/$APP_ID.metainfo.xml"; do
    dpkg-deb -c "$DEB" | awk -v p="./$f" '$6 == p && $1 == "-rw-r--r--" { found = 1 } END { exit !found }' \
      || { echo "$f is not packed 0644" >&2; return 1; }
  done
}
check "file modes" modes

check "icons" test -s "$ROOT/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" \
  -a -s "$ROOT/usr/share/icons/hicolor/256x256/apps/$APP_ID.png"

# Lintian's warnings are listed, not fatal; an error fails the check.
check lintian lintian --fail-on error --tag-display-limit 0 "$DEB"

exit "$failed"
