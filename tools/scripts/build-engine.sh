#!/usr/bin/env bash
# Builds the pinned engine from a generated Go module once; later runs reuse the cached binary.
# The full tag set is tried first; a tag whose modules the proxy refuses is dropped, named once,
# and recorded in build/engine/FEATURES so tests and the helper's users know what this engine lacks.
set -uo pipefail
cd "$(dirname "$0")/../.."

VERSION=$(tr -d '[:space:]' <deploy/engine-version)
MODULE=github.com/sagernet/sing-box
BASE_TAGS=with_gvisor,with_quic,with_utls,with_clash_api,badlinkname,tfogo_checklinkname0
CACHE="${KESTRUN_CACHE:-$HOME/.cache/kestrun}/engine-$VERSION"
OUT=build/engine
REQUIRE="${KESTRUN_REQUIRE_ENGINE:-0}"

mkdir -p "$CACHE" "$OUT"

# One go build of the generated module with the given tags into $CACHE/sing-box.
build() {
  local tags=$1 log=$2 mod="$CACHE/module"
  mkdir -p "$mod"
  printf 'module kestrun.local/engine\n\ngo 1.24\n\nrequire %s v%s\n' "$MODULE" "$VERSION" >"$mod/go.mod"
  printf '//go:build tools\n\npackage engine\n\nimport _ "%s/cmd/sing-box"\n' "$MODULE" >"$mod/tools.go"
  (cd "$mod" && go build -mod=mod -trimpath -tags "$tags" \
    -ldflags "-s -w -buildid= -X $MODULE/constant.Version=$VERSION -X internal/godebug.defaultGODEBUG=multipathtcp=0 -checklinkname=0" \
    -o "$CACHE/sing-box.new" "$MODULE/cmd/sing-box") >"$log" 2>&1 \
    && mv -f "$CACHE/sing-box.new" "$CACHE/sing-box"
}

if [[ ! -x "$CACHE/sing-box" ]]; then
  rm -f "$CACHE/MISSING"
  echo "deps: building engine $MODULE v$VERSION (a few minutes on first run)"
  if ! build "$BASE_TAGS,with_wireguard" "$CACHE/build-full.log"; then
    if grep -q 'wireguard' "$CACHE/build-full.log"; then
      echo "wireguard" >"$CACHE/MISSING"
      if ! build "$BASE_TAGS" "$CACHE/build.log"; then
        failed="$CACHE/build.log"
      fi
    else
      failed="$CACHE/build-full.log"
    fi
    if [[ -n "${failed:-}" ]]; then
      rm -f "$OUT/sing-box" "$OUT/FEATURES"
      {
        echo "deps: the engine $MODULE v$VERSION could not be built:"
        grep -v '^go: downloading' "$failed" | head -n 8 | sed 's/^/deps:   /'
      } >&2
      grep -v '^go: downloading' "$failed" | head -n 8 >"$OUT/UNAVAILABLE"
      exit 1
    fi
  fi
fi

rm -f "$OUT/UNAVAILABLE"
cp -f "$CACHE/sing-box" "$OUT/sing-box"
# FEATURES: one "<feature> yes|no" line per feature beyond the base set that the project relies on.
if [[ -f "$CACHE/MISSING" ]] && grep -qx wireguard "$CACHE/MISSING"; then
  echo "wireguard no" >"$OUT/FEATURES"
  echo "deps: the engine is built without WireGuard (the Go module proxy refuses its module); WireGuard places will not work with this engine" >&2
  if [[ "$REQUIRE" == 1 ]]; then
    echo "deps: KESTRUN_REQUIRE_ENGINE=1: an engine without WireGuard is not enough" >&2
    exit 1
  fi
else
  echo "wireguard yes" >"$OUT/FEATURES"
fi
