#!/usr/bin/env bash
# Builds the pinned engine from a generated Go module once; later runs reuse the cached binary.
# WireGuard comes from our own module (engine/wireguard-compat) over the pinned upstream: the proxy
# refuses the module the engine names, so a replace line points that name at ours. A build failure,
# of the module or of anything else, stops here loudly: no engine is better than a quietly smaller one.
set -uo pipefail
cd "$(dirname "$0")/../.."

VERSION=$(tr -d '[:space:]' <deploy/engine-version)
MODULE=github.com/sagernet/sing-box
WG_COMPAT_NAME=github.com/sagernet/wireguard-go
WG_COMPAT_DIR=$PWD/engine/wireguard-compat
# Never left to -mod=mod, which would add whatever is newest.
WG_UPSTREAM=golang.zx2c4.com/wireguard
WG_UPSTREAM_VERSION=$(awk -v m="$WG_UPSTREAM" '$1 == m { print $2 }' "$WG_COMPAT_DIR/go.mod")
TAGS=with_gvisor,with_quic,with_utls,with_clash_api,with_wireguard,badlinkname,tfogo_checklinkname0
# The cache key covers the module's sources, the tag set and this script: a change to any rebuilds.
KEY=$( (cd "$WG_COMPAT_DIR" && find . -type f -not -name '*_test.go' | LC_ALL=C sort | xargs sha256sum) \
  | cat - "$0" | sha256sum | cut -c1-12)
CACHE="${KESTRUN_CACHE:-$HOME/.cache/kestrun}/engine-$VERSION-$KEY"
OUT=build/engine
REQUIRE="${KESTRUN_REQUIRE_ENGINE:-0}"

mkdir -p "$CACHE" "$OUT"

if [[ -z "$WG_UPSTREAM_VERSION" ]]; then
  echo "deps: $WG_COMPAT_DIR/go.mod does not pin $WG_UPSTREAM" >&2
  exit 1
fi

# The generated module holds a copy of ours, so that it alone is the engine's corresponding
# source (the package ships it) and it builds wherever it is put.
write_module() {
  local mod=$1
  rm -rf "$mod" && mkdir -p "$mod"
  cp -r "$WG_COMPAT_DIR" "$mod/wireguard-compat"
  cat >"$mod/go.mod" <<EOF
module kestrun.local/engine

go 1.24

require (
	$MODULE v$VERSION
	$WG_UPSTREAM $WG_UPSTREAM_VERSION
)

replace $WG_COMPAT_NAME => ./wireguard-compat
EOF
  printf '//go:build tools\n\npackage engine\n\nimport _ "%s/cmd/sing-box"\n' "$MODULE" >"$mod/tools.go"
}

build() {
  local mod="$CACHE/module" log="$CACHE/build.log"
  write_module "$mod"
  (cd "$mod" && go build -mod=mod -trimpath -tags "$TAGS" \
    -ldflags "-s -w -buildid= -X $MODULE/constant.Version=$VERSION -X internal/godebug.defaultGODEBUG=multipathtcp=0 -checklinkname=0" \
    -o "$CACHE/sing-box.new" "$MODULE/cmd/sing-box") >"$log" 2>&1 || return 1
  # -mod=mod may have moved the pin while resolving; a different upstream is a different engine.
  if [[ "$(cd "$mod" && go list -mod=mod -m -f '{{.Version}}' "$WG_UPSTREAM")" != "$WG_UPSTREAM_VERSION" ]]; then
    echo "the build moved $WG_UPSTREAM off $WG_UPSTREAM_VERSION" >>"$log"
    return 1
  fi
  # Upstream's own userspace daemon, from the same pinned module: the sandbox's interop server.
  (cd "$mod" && go build -mod=mod -trimpath -o "$CACHE/wg-interop" "$WG_UPSTREAM") >>"$log" 2>&1 || return 1
  mv -f "$CACHE/sing-box.new" "$CACHE/sing-box"
}

if [[ ! -x "$CACHE/sing-box" ]]; then
  echo "deps: building engine $MODULE v$VERSION with WireGuard from engine/wireguard-compat (a few minutes on first run)"
  if ! build; then
    rm -f "$OUT/sing-box" "$OUT/FEATURES"
    {
      echo "deps: the engine $MODULE v$VERSION could not be built (tags $TAGS):"
      grep -v '^go: downloading' "$CACHE/build.log" | head -n 12 | sed 's/^/deps:   /'
      if grep -q 'wireguard' "$CACHE/build.log"; then
        echo "deps: the WireGuard module no longer fits this engine's calls: mend engine/wireguard-compat"
      fi
    } >&2
    grep -v '^go: downloading' "$CACHE/build.log" | head -n 12 >"$OUT/UNAVAILABLE"
    exit 1
  fi
  # Engines built from older sources are not used again.
  find "$(dirname "$CACHE")" -maxdepth 1 -name 'engine-*' ! -path "$CACHE" -exec rm -rf {} +
fi

# What the module's own tests need, fetched here so that `make test` fetches nothing.
(cd "$WG_COMPAT_DIR" && go mod download) || { echo "deps: the WireGuard module's dependencies could not be fetched" >&2; exit 1; }

rm -f "$OUT/UNAVAILABLE"
cp -f "$CACHE/sing-box" "$OUT/sing-box"
cp -f "$CACHE/wg-interop" "$OUT/wg-interop"
rm -rf "$OUT/module" && cp -r "$CACHE/module" "$OUT/module"
# FEATURES: one "<feature> yes|no" line per feature beyond the base set that the project relies on,
# read off the built engine itself rather than assumed from the tags asked for.
if "$OUT/sing-box" version | grep -q 'with_wireguard'; then
  echo "wireguard yes" >"$OUT/FEATURES"
else
  echo "wireguard no" >"$OUT/FEATURES"
  echo "deps: the built engine does not name with_wireguard among its tags" >&2
  [[ "$REQUIRE" == 1 ]] && exit 1
fi
