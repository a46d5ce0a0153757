#!/usr/bin/env bash
# Builds build/pkg/kestrun_<version>_amd64.deb from the shell, helper and engine already in build/bin.
set -euo pipefail
cd "$(dirname "$0")/../.."
# dpkg installs the modes packed here: what redirections, cp and the tools write must not carry
# the builder's own umask (0077 would make the polkit action and the docs unreadable to others).
umask 022

BUILD=${BUILD:-build}
PROFILE=deploy/profiles/${KESTRUN_PROFILE:-dev}.json
SRC=deploy/debian
OUT=$(realpath -m "$BUILD/pkg")
ROOT=$OUT/root
# The installed names and paths come from the layout table (common/layout.json), as CMake wrote it.
# shellcheck source=/dev/null
. "$BUILD/layout.env"
APP_ID=$KESTRUN_APP_ID
APP_DIR=${KESTRUN_APP_DIR#/}
HELPER=$KESTRUN_HELPER_NAME
ENGINE_FILE=$KESTRUN_SHIPPED_ENGINE_NAME

VERSION=$(sed -n 's/^project(kestrun VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
ENGINE_VERSION=$(tr -d '[:space:]' <deploy/engine-version)
ARCH=$(dpkg --print-architecture)
profile_value() { node -e 'process.stdout.write(String(require("./" + process.argv[1])[process.argv[2]]))' "$PROFILE" "$1"; }
SITE=$(profile_value site)
SUPPORT=$(profile_value support_email)

for f in kestrun-desktop "$HELPER" "$ENGINE_FILE"; do
  [[ -x $BUILD/bin/$f ]] || { echo "package: $BUILD/bin/$f is missing (the engine comes from make deps)" >&2; exit 1; }
done

rm -rf "$ROOT"
install -d -m 755 "$ROOT/DEBIAN" "$ROOT/$APP_DIR" "$ROOT/usr/bin" "$ROOT/usr/share/doc/kestrun"

# The app folder: the shell finds the helper and the engine next to its own executable.
for f in kestrun-desktop "$HELPER" "$ENGINE_FILE"; do
  install -m 755 "$BUILD/bin/$f" "$ROOT/$APP_DIR/$f"
done
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
  "$ROOT/$APP_DIR/kestrun-desktop" "$ROOT/$APP_DIR/$HELPER"
# The launcher is a link: the shell's app folder is where the link points, not /usr/bin.
ln -s "$(realpath -m --relative-to=/usr/bin "/$APP_DIR")/kestrun-desktop" "$ROOT/usr/bin/kestrun-desktop"

subst() {
  sed -e "s|@SITE@|$SITE|g" -e "s|@SUPPORT@|$SUPPORT|g" -e "s|@VERSION@|$VERSION|g" "$1"
}
install -d -m 755 "$ROOT/usr/share/applications" "$ROOT/usr/share/metainfo" \
  "$ROOT/usr/share/polkit-1/actions"
install -m 644 "$SRC/$APP_ID.desktop" "$ROOT/usr/share/applications/$APP_ID.desktop"
# polkitd and the software centres read these as other users.
subst "$SRC/$APP_ID.metainfo.xml" | install -m 644 /dev/stdin "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml"
subst "$SRC/$APP_ID.policy" | install -m 644 /dev/stdin "$ROOT/usr/share/polkit-1/actions/$APP_ID.policy"

# The icon: the SVG drawn from the page's mascot, and PNGs rendered from it for every usual size.
icons=$ROOT/usr/share/icons/hicolor
install -d -m 755 "$icons/scalable/apps"
(cd ui && node scripts/app-icon.mjs "$icons/scalable/apps/$APP_ID.svg")
for size in 16 22 24 32 48 64 128 256 512; do
  install -d -m 755 "$icons/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$icons/scalable/apps/$APP_ID.svg" -o "$icons/${size}x${size}/apps/$APP_ID.png"
done

# The copyright file names the engine's exact module and every module linked into it.
engine_info=$(go version -m "$BUILD/bin/$ENGINE_FILE" 2>/dev/null || true)
engine_tags=$(sed -n 's/^\s*build\s*-tags=//p' <<<"$engine_info")
# A module replaced by a local one (a "=>" line after its "dep") is not the proxy's: it is ours, and
# its source ships in engine-source/.
engine_modules=$(awk '$1 == "dep" { if (d) print d; d = sprintf("   %s %s", $2, $3) }
  $1 == "=>" { d = "" } END { if (d) print d }' <<<"$engine_info")
[[ -n $engine_modules ]] || engine_modules="   (the module list could not be read from the engine binary)"
indent_license() { sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$1"; }
react_version=$(node -p 'require("react/package.json").version')
awk -v modules="$engine_modules" -v tags="${engine_tags:-none}" -v react="$react_version" \
  -v engine="$ENGINE_VERSION" -v ofl="$(indent_license node_modules/@fontsource/fraunces/LICENSE | sed -n '/SIL OPEN FONT LICENSE/,$p')" '
  { gsub(/@ENGINE_VERSION@/, engine); gsub(/@ENGINE_TAGS@/, tags); gsub(/@REACT_VERSION@/, react) }
  /^@ENGINE_MODULES@$/ { print modules; next }
  /^@OFL_TEXT@$/ { print ofl; next }
  { print }' <(subst "$SRC/copyright.in") >"$ROOT/usr/share/doc/kestrun/copyright"
# The engine's corresponding source beyond the proxy's modules: the module it was built from (its
# go.mod pins every version) with our WireGuard module in it.
[[ -f $BUILD/engine/module/go.mod && -d $BUILD/engine/module/wireguard-compat ]] \
  || { echo "package: $BUILD/engine/module is missing (make deps)" >&2; exit 1; }
install -d -m 755 "$ROOT/usr/share/doc/kestrun/engine-source"
cp -r --no-preserve=mode,ownership "$BUILD/engine/module/." "$ROOT/usr/share/doc/kestrun/engine-source/"
release_date=$(sed -n "s/.*<release version=\"$VERSION\" date=\"\([0-9-]*\)\".*/\1/p" "$SRC/$APP_ID.metainfo.xml")
[[ -n $release_date ]] || { echo "package: the metainfo has no release $VERSION" >&2; exit 1; }
{
  printf 'kestrun (%s) stable; urgency=medium\n\n' "$VERSION"
  printf '  * First release: shell, helper and engine %s in one package.\n\n' "$ENGINE_VERSION"
  printf ' -- Kestrun SAS <%s>  %s\n' "$SUPPORT" "$(date -R -u -d "$release_date 12:00")"
} | gzip -9n >"$ROOT/usr/share/doc/kestrun/changelog.gz"

# The maintainer scripts name the installed paths by the layout table's entries (@KESTRUN_...@).
layout_subst() {
  local args=() name
  for name in $(sed -n 's/^\(KESTRUN_[A-Z_]*\)=.*/\1/p' "$BUILD/layout.env"); do
    args+=(-e "s|@$name@|${!name}|g")
  done
  sed "${args[@]}" "$1"
}
for s in postinst prerm postrm; do
  layout_subst "$SRC/$s.in" >"$ROOT/DEBIAN/$s"
  if grep -o '@KESTRUN_[A-Z_]*@' "$ROOT/DEBIAN/$s"; then
    echo "package: $SRC/$s.in names entries the layout table does not hold (above)" >&2
    exit 1
  fi
  chmod 755 "$ROOT/DEBIAN/$s"
done

# Depends: the libraries the binaries link, as dpkg-shlibdeps finds them.
work=$OUT/shlibdeps
rm -rf "$work" && install -d "$work/debian"
printf 'Source: kestrun\n\nPackage: kestrun\nArchitecture: any\n' >"$work/debian/control"
app=$ROOT/$APP_DIR
shlibs=$(cd "$work" && dpkg-shlibdeps -O "$app/kestrun-desktop" "$app/$HELPER" \
  "$app/$ENGINE_FILE" | sed -n 's/^shlibs:Depends=//p')
[[ -n $shlibs ]] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

(cd "$ROOT" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$ROOT/DEBIAN/md5sums"
installed_size=$(du -sk --exclude=DEBIAN "$ROOT" | cut -f1)
cat >"$ROOT/DEBIAN/control" <<CONTROL
Package: kestrun
Version: $VERSION
Architecture: $ARCH
Maintainer: Kestrun SAS <$SUPPORT>
Installed-Size: $installed_size
Depends: $shlibs, nftables, pkexec | policykit-1
Recommends: systemd, libayatana-appindicator3-1 | libappindicator3-1, gnome-keyring
Section: net
Priority: optional
Homepage: $SITE
Description: VPN client for Linux desktops
 Kestrun connects the computer through an encrypted tunnel to France,
 Malaysia or Indonesia, chosen by the user or by latency. A small window
 and a tray icon show the connection's state and traffic, the key's expiry
 and quota, and the devices sharing the key.
 .
 The package holds the desktop program, its root helper service (installed
 on first use through pkexec) and the sing-box engine $ENGINE_VERSION.
CONTROL

deb=$OUT/kestrun_${VERSION}_${ARCH}.deb
dpkg-deb --root-owner-group -Zxz --build "$ROOT" "$deb" >/dev/null
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB, installed $installed_size KiB)"
