#!/usr/bin/env bash
# Installs what the project needs and is missing: Debian packages, npm packages, the engine.
# A second run finds everything in place and installs nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."

APT_PACKAGES=(
  build-essential ccache cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libsecret-1-dev
  libayatana-appindicator3-1 libayatana-appindicator3-dev
  chromium xvfb xauth x11-utils imagemagick fonts-dejavu-core fonts-noto-cjk
  iproute2 iptables nftables tcpdump util-linux openssl ca-certificates procps psmisc
  dbus dbus-x11 gnome-keyring golang-go nodejs
  at-spi2-core python3-pyatspi
  dpkg-dev librsvg2-bin desktop-file-utils appstream lintian mmdebstrap systemd
  gnome-shell gnome-shell-extension-appindicator xwayland sway grim
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$pkg")
done
# The machine may bring its own Go and Node; Debian's are only needed where they are absent.
command -v go >/dev/null && missing=("${missing[@]/golang-go/}")
command -v node >/dev/null && command -v npm >/dev/null && missing=("${missing[@]/nodejs/}")
read -r -a missing <<<"${missing[*]:-}"
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

stamp=node_modules/.kestrun-installed
if [[ ! -f $stamp || package-lock.json -nt $stamp ]] \
  || find . -name package.json -not -path '*/node_modules/*' -newer "$stamp" | grep -q .; then
  echo "deps: npm ci"
  npm ci --no-audit --no-fund
  touch "$stamp"
fi

if ! tools/scripts/build-engine.sh; then
  if [[ "${KESTRUN_REQUIRE_ENGINE:-0}" == 1 ]]; then
    exit 1
  fi
  echo "deps: going on without the real engine; suites that need it report it as skipped" >&2
fi
