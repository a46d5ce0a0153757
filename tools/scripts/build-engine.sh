#!/usr/bin/env bash
# Builds the pinned engine from its Go module once; later runs reuse the cached binary.
set -uo pipefail
cd "$(dirname "$0")/../.."

VERSION=1.14.7
MODULE=github.com/sagernet/sing-box
TAGS=with_gvisor,with_quic,with_wireguard,with_utls,with_clash_api,badlinkname,tfogo_checklinkname0
CACHE="${KESTRUN_CACHE:-$HOME/.cache/kestrun}/engine-$VERSION"
OUT=build/engine

mkdir -p "$CACHE" "$OUT"
if [[ ! -x "$CACHE/sing-box" ]]; then
  echo "deps: building engine $MODULE v$VERSION"
  log="$CACHE/build.log"
  if ! GOBIN="$CACHE" GOFLAGS=-mod=mod go install -trimpath -tags "$TAGS" \
      -ldflags "-s -w -buildid= -X $MODULE/constant.Version=$VERSION -X internal/godebug.defaultGODEBUG=multipathtcp=0 -checklinkname=0" \
      "$MODULE/cmd/sing-box@v$VERSION" >"$log" 2>&1; then
    rm -f "$OUT/sing-box"
    {
      echo "deps: the engine $MODULE v$VERSION could not be built:"
      grep -v '^go: downloading' "$log" | head -n 8 | sed 's/^/deps:   /'
    } >&2
    grep -v '^go: downloading' "$log" | head -n 8 >"$OUT/UNAVAILABLE"
    exit 1
  fi
fi
rm -f "$OUT/UNAVAILABLE"
cp -f "$CACHE/sing-box" "$OUT/sing-box"
