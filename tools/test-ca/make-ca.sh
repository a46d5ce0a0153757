#!/usr/bin/env bash
# Makes the test certificate authority and one server certificate for every dev host.
#   make-ca.sh [OUTDIR]      (default build/test-ca; KESTRUN_PROFILE picks the profile, default dev)
# Writes ca.crt, ca.key, server.crt, server.key and ca-bundle.crt (system bundle + test CA).
# An existing CA is kept; the server certificate is remade only when its names changed or it is
# about to expire, so trust handed out earlier stays valid across runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/test-ca}
profile_file=$root/deploy/profiles/${KESTRUN_PROFILE:-dev}.json
system_bundle=${KESTRUN_SYSTEM_CA_BUNDLE:-/etc/ssl/certs/ca-certificates.crt}
[[ -f $profile_file ]] || { echo "make-ca: no profile $profile_file" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
# Several suites may start at once and share one directory.
exec 9>"$out/.lock"
flock 9

# The subject names: every host the profile names, the service domain's wildcard, the handshake
# server behind the Reality inbound, the world's API address and loopback.
san=$(node - "$profile_file" <<'JS'
const fs = require("node:fs");
const p = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const dns = new Set(), ips = new Set(["203.0.113.20", "127.0.0.1", "::1"]);
const isIp = (h) => /^\d{1,3}(\.\d{1,3}){3}$/.test(h);
const add = (h) => { if (h) (isIp(h) ? ips : dns).add(h.toLowerCase()); };
const hostOf = (u) => { try { return new URL(u).hostname; } catch { return ""; } };
add(hostOf(p.api_base)); add(hostOf(p.site)); add(hostOf(p.public_ip_url));
for (const h of p.update_hosts ?? []) add(h);
for (const place of Object.values(p.places ?? {})) { add(place.host); add(place.ipv4); }
if (p.probe_target?.ipv4) add(p.probe_target.ipv4);
for (const d of [p.service_domain, p.web_domain]) if (d) { add(d); dns.add(`*.${d}`); dns.add(`tls.${d}`); }
dns.add("localhost");
console.log([...[...dns].sort().map((d) => `DNS:${d}`), ...[...ips].sort().map((i) => `IP:${i}`)].join(","));
JS
)

if [[ ! -s $out/ca.key || ! -s $out/ca.crt ]] || ! openssl x509 -in "$out/ca.crt" -noout -checkend 2592000 >/dev/null; then
  umask 077
  openssl ecparam -name prime256v1 -genkey -noout -out "$out/ca.key.tmp"
  umask 022
  openssl req -x509 -new -key "$out/ca.key.tmp" -sha256 -days 3650 -subj "/O=Kestrun development/CN=Kestrun Test CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" -out "$out/ca.crt.tmp"
  mv "$out/ca.key.tmp" "$out/ca.key"
  mv "$out/ca.crt.tmp" "$out/ca.crt"
  rm -f "$out/server.crt" "$out/server.san"
fi

if [[ ! -s $out/server.key || ! -s $out/server.crt || "$(cat "$out/server.san" 2>/dev/null)" != "$san" ]] \
  || ! openssl x509 -in "$out/server.crt" -noout -checkend 2592000 >/dev/null \
  || ! openssl verify -CAfile "$out/ca.crt" "$out/server.crt" >/dev/null 2>&1; then
  umask 077
  openssl ecparam -name prime256v1 -genkey -noout -out "$out/server.key.tmp"
  umask 022
  openssl req -new -key "$out/server.key.tmp" -subj "/O=Kestrun development/CN=Kestrun dev servers" -out "$out/server.csr"
  cat >"$out/server.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
subjectAltName=$san
EXT
  openssl x509 -req -in "$out/server.csr" -CA "$out/ca.crt" -CAkey "$out/ca.key" -CAcreateserial \
    -days 825 -sha256 -extfile "$out/server.ext" -out "$out/server.crt.tmp" 2>/dev/null
  mv "$out/server.key.tmp" "$out/server.key"
  mv "$out/server.crt.tmp" "$out/server.crt"
  printf '%s\n' "$san" >"$out/server.san"
  rm -f "$out/server.csr" "$out/server.ext"
fi

# The bundle follows the system's, which may change between runs.
{ [[ -f $system_bundle ]] && cat "$system_bundle"; cat "$out/ca.crt"; } >"$out/ca-bundle.crt.tmp"
mv "$out/ca-bundle.crt.tmp" "$out/ca-bundle.crt"
# Private keys stay readable by their owner alone.
chmod 600 "$out/ca.key" "$out/server.key"
