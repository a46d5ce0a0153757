#!/usr/bin/env bash
# Installs the built package into a minimal Debian 12 root with apt, checks what it put where and
# that the helper installs, keeps a kill switch block across a package upgrade's restart and
# uninstalls, then purges it and compares the root's file lists. Runs as root (chroot); the minimal
# root is cached under ~/.cache/kestrun. Everything the helper service does runs in a network
# namespace of its own: a kill switch table in the host's would cut this machine off.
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
# The kill switch connect goes to a place that the build's allow-list holds.
PROFILE=deploy/profiles/${KESTRUN_PROFILE:-dev}.json
profile_value() {
  node -e 'const v = process.argv[2].split(".").reduce((o, k) => o[k], require("./" + process.argv[1]));
    process.stdout.write(String(v))' "$PROFILE" "$1"
}
PLACE_IPV4=$(profile_value places.fr.ipv4)
PLACE_HOST=$(profile_value places.fr.host)

if [[ ! -f $BASE ]]; then
  mkdir -p "$CACHE"
  mmdebstrap --variant=apt --include=ca-certificates bookworm "$CACHE/bookworm-minimal.new.tar" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main"
  mv "$CACHE/bookworm-minimal.new.tar" "$BASE"
fi

# Kestrun's tables in the host's own namespace, which the test must leave as it found them.
host_tables() { nft list tables 2>/dev/null | grep kestrun || true; }
host_tables_before=$(host_tables)

sys=$(mktemp -d /tmp/kestrun-pkgtest.XXXXXX)
net_holder=
# Every process in the test's network namespace: the helper service (whichever run of it), its
# engine and the namespace's holder, all started by this test.
net_pids() {
  [[ -n $net_holder ]] || return 0
  local ns p
  ns=$(readlink "/proc/$net_holder/ns/net" 2>/dev/null) || return 0
  [[ -n $ns && $ns != "$(readlink /proc/self/ns/net)" ]] || return 0
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/ns/net" 2>/dev/null) == "$ns" ]] && echo "${p#/proc/}"
  done
  return 0
}
cleanup() {
  if [[ -f $sys/$UNIT_STATE.pid ]]; then
    kill "$(cat "$sys/$UNIT_STATE.pid")" 2>/dev/null || true
  fi
  local pids
  pids=$(net_pids)
  # shellcheck disable=SC2086 # one pid a word
  [[ -z $pids ]] || kill -KILL $pids 2>/dev/null || true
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
ROOT_ENV=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  DEBIAN_FRONTEND=noninteractive)
in_root() { chroot "$sys" "${ROOT_ENV[@]}" "$@"; }
in_net() { nsenter --net="/proc/$net_holder/ns/net" "$@"; }
in_root_net() { in_net chroot "$sys" "${ROOT_ENV[@]}" "$@"; }
fail() {
  echo "package-install-test: $*" >&2
  for log in run/kestrun-sandbox/systemctl.log "$UNIT_STATE.log" \
    "${KESTRUN_STATE_DIR#/}/$KESTRUN_ENGINE_LOG_NAME"; do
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
# In front of it, three lines note the kill switch table as each stop leaves it: the one moment of
# an upgrade when no helper runs, between the old one's stop and the new one's start.
in_root dpkg-divert --local --rename --add /usr/bin/systemctl >/dev/null
install -D -m 755 tests/e2e/sandbox/fakes/systemctl "$sys/usr/local/lib/kestrun-sandbox/systemctl"
printf '%s\n' '#!/bin/sh' '/usr/local/lib/kestrun-sandbox/systemctl "$@" || exit' \
  'case " $* " in *" stop "*) { echo "== systemctl $*"; /usr/sbin/nft list table inet kestrun_helper 2>&1; } >>/run/kestrun-sandbox/after-stop.log ;; esac' \
  | install -m 755 /dev/stdin "$sys/usr/bin/systemctl"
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

# The helper's service and all it does, from its install to the package's removal, run in a network
# namespace with loopback only.
unshare --net sleep infinity &
net_holder=$!
own_net() { [[ $(readlink "/proc/$net_holder/ns/net") != "$(readlink /proc/self/ns/net)" ]]; }
for _ in $(seq 100); do own_net && break; sleep 0.05; done
own_net || fail "no network namespace of the test's own"
in_net ip link set lo up

# The helper's own install, as pkexec would run it.
in_root_net "$HELPER" install || fail "the helper's install failed"
[[ -x $sys$KESTRUN_ENGINE_PATH && -f $sys$KESTRUN_UNIT_FILE ]] \
  || fail "the helper's install left no service"
pid=$(cat "$sys/$UNIT_STATE.pid")
# The stopped service is reparented outside the root and may linger unreaped: a zombie has ended.
alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{print $3}' "/proc/$1/stat") != Z ]]; }
alive "$pid" || fail "the helper service is not running"

# One request on the helper's socket, reached by its path from outside the root.
SOCKET=$sys$(in_root readlink -f "$KESTRUN_SOCKET")
ask() {
  node -e '
    const s = require("net").connect(process.argv[1]);
    let got = "";
    s.setTimeout(30000, () => { console.error("no answer"); process.exit(1); });
    s.on("connect", () => s.write(process.argv[2] + "\n"));
    s.on("data", (d) => {
      got += d;
      const end = got.indexOf("\n");
      if (end >= 0) { process.stdout.write(got.slice(0, end)); process.exit(0); }
    });
    s.on("error", (e) => { console.error(e.message); process.exit(1); });' "$SOCKET" "$1"
}
ks_table() { in_net nft list table inet kestrun_helper 2>/dev/null; }
RECORD=$sys$KESTRUN_RUNTIME_DIR/killswitch
STOPS=$sys/run/kestrun-sandbox/after-stop.log

# A kill switch tunnel. With no route to its server the engine may still come up (its control port
# answers) or be given up on; either way the block stays until a disconnect.
engine='{"engine":"hysteria2","server":"'$PLACE_IPV4'","port":8443,"password":"pw","sni":"'$PLACE_HOST'"}'
answer=$(ask '{"cmd":"connect","tunnel":{"engine":'"$engine"',"allow_lan":false,"kill_switch":true}}') \
  || fail "no answer to the kill switch connect"
case $answer in
  '{"ok":true,'*'"state":"up"'*) connected=up ;;
  '{"ok":false,"error":"backend"'*) connected=backend ;;
  *) fail "the kill switch connect was refused: $answer" ;;
esac
before=$(ks_table) || fail "no kill switch table after the connect (answered $connected)"
[[ -f $RECORD ]] || fail "no kill switch record after the connect"
# The held table lets loopback in; the armed one filters only what leaves.
if grep -q 'chain input' <<<"$before"; then shape=held; else shape=armed; fi

# An upgrade to a higher version of the same package: prerm upgrade, then postinst configure, which
# moves the service onto the new files with a stop and a start through systemctl.
upgrade=$sys/tmp/kestrun-upgrade
dpkg-deb -R "$DEB" "$upgrade"
sed -i "s/^Version: .*/Version: $VERSION+1/" "$upgrade/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -z1 -b "$upgrade" "$sys/tmp/kestrun-upgrade.deb" >/dev/null
rm -rf "$upgrade"
: >"$STOPS"
in_root_net apt-get install -y -qq --no-install-recommends /tmp/kestrun-upgrade.deb >/dev/null \
  || fail "the upgrade failed"
grep -q " upgrade kestrun:[a-z0-9]* $VERSION $VERSION+1\$" "$sys/var/log/dpkg.log" \
  || fail "apt did not upgrade the package"
grep -q "^== systemctl stop $KESTRUN_UNIT_NAME\$" "$STOPS" || fail "the upgrade never stopped the helper"
# What the upgrade's stop left, before anything started the helper again.
during=$(awk -v stop="== systemctl stop $KESTRUN_UNIT_NAME" '/^== /{ if (seen) exit; seen = $0 == stop; next } seen' "$STOPS")
grep -q '^table inet kestrun_helper' <<<"$during" \
  || fail "the table was gone once the upgrade stopped the helper: $during"
grep -q 'chain input' <<<"$during" || fail "the stopped helper left its table armed, not held"
if alive "$pid"; then fail "the upgrade did not stop the old helper"; fi
pid=$(cat "$sys/$UNIT_STATE.pid")
alive "$pid" || fail "the upgrade did not start the helper again"
after=$(ks_table) || fail "the restarted helper dropped the kill switch table"
grep -q 'chain input' <<<"$after" || fail "the restarted helper does not hold the block"
[[ -f $RECORD ]] || fail "the restarted helper forgot the kill switch session"

answer=$(ask '{"cmd":"disconnect"}') || fail "no answer to the disconnect"
[[ $answer == '{"ok":true'* ]] || fail "the disconnect failed: $answer"
if ks_table >/dev/null; then fail "the disconnect left the kill switch table"; fi
[[ ! -e $RECORD ]] || fail "the disconnect left the kill switch record"
echo "package-install-test: kill switch table (connect: $connected, $shape) in force before," \
  "during and after the upgrade's restart, gone at the disconnect"

# Then removal of the package.
in_root_net apt-get remove -y -qq kestrun >/dev/null
if alive "$pid"; then fail "apt remove left the helper service running"; fi
[[ ! -e $sys$KESTRUN_INSTALL_DIR && ! -e $sys$KESTRUN_UNIT_FILE ]] \
  || fail "apt remove left the helper installed"
grep -q "disable --now $KESTRUN_UNIT_NAME" "$sys/run/kestrun-sandbox/systemctl.log" \
  || fail "the removal did not disable the service"
left=$(net_pids | grep -vx "$net_holder" || true)
[[ -z $left ]] || fail "processes left in the test's network namespace: $left"
kill "$net_holder"
wait "$net_holder" 2>/dev/null || true
net_holder=
[[ $(host_tables) == "$host_tables_before" ]] || fail "the host's tables changed: $(host_tables)"

in_root apt-get purge -y -qq kestrun >/dev/null
listing >"$sys/tmp/after"
if ! diff -u "$sys/tmp/before" "$sys/tmp/after"; then fail "apt purge left files behind"; fi
echo "package-install-test: install, helper install, upgrade, remove and purge ok"
