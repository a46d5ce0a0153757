#!/usr/bin/env bash
# Installs the built package into a minimal Debian 12 root with apt, checks what it put where and
# that the helper installs and uninstalls, then purges it and compares the root's file lists.
# Runs as root (chroot); the minimal root is cached under ~/.cache/kestrun.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${BUILD:-build}
ROOT=$BUILD/pkg/root
VERSION=$(sed -n 's/^Version: //p' "$ROOT/DEBIAN/control")
DEB=$PWD/$BUILD/pkg/kestrun_${VERSION}_$(dpkg --print-architecture).deb
CACHE=${KESTRUN_CACHE:-$HOME/.cache/kestrun}
BASE=$CACHE/bookworm-minimal.tar
# shellcheck source=/dev/null
. "$BUILD/layout.env"
APP_ID=$KESTRUN_APP_ID
APP_DIR=$KESTRUN_APP_DIR
HELPER=$APP_DIR/$KESTRUN_HELPER_NAME
# The sandbox's systemctl keeps a unit's pid and log under the unit's name without ".service".
UNIT_STATE=run/kestrun-sandbox/units/${KESTRUN_UNIT_NAME%.service}

if [[ ! -f $BASE ]]; then
  mkdir -p "$CACHE"
  mmdebstrap --variant=apt --include=ca-certificates bookworm "$CACHE/bookworm-minimal.new.tar" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main"
  mv "$CACHE/bookworm-minimal.new.tar" "$BASE"
fi

sys=$(mktemp -d /tmp/kestrun-pkgtest.XXXXXX)
cleanup() {
  if [[ -f $sys/$UNIT_STATE.pid ]]; then
    kill "$(cat "$sys/$UNIT_STATE.pid")" 2>/dev/null || true
  fi
  umount "$sys/proc" "$sys/dev" 2>/dev/null || true
  rm -rf --one-file-system "$sys"
}
trap cleanup EXIT
# The package's dependencies go in first, so the lists before and after differ only by Kestrun; the
# root with them installed is cached too, under the digest of the Depends line that chose them.
depends=$(dpkg-deb -f "$DEB" Depends)
WITH_DEPS=$CACHE/bookworm-deps-$(sha256sum <<<"$depends" | cut -c1-16).tar
if [[ -f $WITH_DEPS ]]; then tar -C "$sys" -xf "$WITH_DEPS"; else tar -C "$sys" -xf "$BASE"; fi
mount -t proc proc "$sys/proc"
mount --bind /dev "$sys/dev"
cp -L /etc/resolv.conf "$sys/etc/resolv.conf"
in_root() { chroot "$sys" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive "$@"; }
fail() {
  echo "package-install-test: $*" >&2
  for log in run/kestrun-sandbox/systemctl.log "$UNIT_STATE.log"; do
    [[ -s $sys/$log ]] && { echo "--- /$log" >&2; tail -n 40 "$sys/$log" >&2; }
  done
  exit 1
}

if [[ ! -f $WITH_DEPS ]]; then
  in_root apt-get update -qq
  in_root apt-get satisfy -y -qq --no-install-recommends "$depends" >/dev/null
  in_root apt-get clean
  tar -C "$sys" --one-file-system -cf "$WITH_DEPS.new" . && mv "$WITH_DEPS.new" "$WITH_DEPS"
fi
listing() {
  (cd "$sys" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log \) -prune \
    -o -print | sort)
}
# Then systemd, which is not running in a chroot: the sandbox's systemctl stands in for it (the
# dependencies' own scripts would find no units in it). It takes systemctl's own place, diverted as
# an admin would: apt runs the maintainer scripts with PATH=/usr/sbin:/usr/bin:/sbin:/bin, where a copy
# in /usr/local would never be found and the real one ignores every request in a chroot.
in_root dpkg-divert --local --rename --add /usr/bin/systemctl >/dev/null
install -m 755 tests/e2e/sandbox/fakes/systemctl "$sys/usr/bin/systemctl"
mkdir -p "$sys/run/systemd/system" "$sys/run/kestrun-sandbox/units"

listing >"$sys/tmp/before"

cp "$DEB" "$sys/tmp/kestrun.deb"
in_root apt-get install -y -qq --no-install-recommends /tmp/kestrun.deb >/dev/null

# Every library of each binary resolves: Depends is complete.
for f in kestrun-desktop "$KESTRUN_HELPER_NAME" "$KESTRUN_SHIPPED_ENGINE_NAME"; do
  if in_root ldd "$APP_DIR/$f" 2>&1 | grep 'not found'; then fail "$f: unresolved libraries"; fi
done
in_root "$HELPER" version || fail "the helper does not answer its version"
[[ -L $sys/usr/bin/kestrun-desktop && -x $sys/usr/bin/kestrun-desktop ]] || fail "no launcher on the PATH"
for p in "usr/share/applications/$APP_ID.desktop" "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" \
  "usr/share/icons/hicolor/48x48/apps/$APP_ID.png" "usr/share/metainfo/$APP_ID.metainfo.xml" \
  "usr/share/polkit-1/actions/$APP_ID.policy"; do
  [[ -s $sys/$p ]] || fail "$p is missing"
done

# The helper's own install, as pkexec would run it, then removal of the package.
in_root "$HELPER" install || fail "the helper's install failed"
[[ -x $sys$KESTRUN_ENGINE_PATH && -f $sys$KESTRUN_UNIT_FILE ]] \
  || fail "the helper's install left no service"
pid=$(cat "$sys/$UNIT_STATE.pid")
# The stopped service is reparented outside the root and may linger unreaped: a zombie has ended.
alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{print $3}' "/proc/$1/stat") != Z ]]; }
alive "$pid" || fail "the helper service is not running"
in_root apt-get remove -y -qq kestrun >/dev/null
if alive "$pid"; then fail "apt remove left the helper service running"; fi
[[ ! -e $sys$KESTRUN_INSTALL_DIR && ! -e $sys$KESTRUN_UNIT_FILE ]] \
  || fail "apt remove left the helper installed"
grep -q "disable --now $KESTRUN_UNIT_NAME" "$sys/run/kestrun-sandbox/systemctl.log" \
  || fail "the removal did not disable the service"

in_root apt-get purge -y -qq kestrun >/dev/null
listing >"$sys/tmp/after"
if ! diff -u "$sys/tmp/before" "$sys/tmp/after"; then fail "apt purge left files behind"; fi
echo "package-install-test: install, helper install, remove and purge ok"
