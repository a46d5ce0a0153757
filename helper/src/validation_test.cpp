/*
 * Tests validate in table style: for each engine, a valid base setting is changed one way per case
 * and the returned label is compared with the expected one. The allow list holds three addresses,
 * three names and a domain. A server under that domain passes even when not listed, as the
 * Hysteria2 sub-domain case shows. The cases cover lengths at and past each limit, alphabet and
 * case rules, and address forms that inet_pton accepts or refuses. They also cover which check
 * reports first when several fields are wrong.
 */
#include "validation.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrun::helper {
namespace {

// Three addresses, three host names, and a domain whose sub-domains the Hysteria2 cases expect to
// pass.
constexpr allowlist::AllowList kList{{"10.77.2.1", "10.77.2.2", "10.77.2.3"},
                                     {"fr.kestrun.test", "my.kestrun.test", "id.kestrun.test"},
                                     "kestrun.test"};

const wire::Wireguard kWireguard{
    "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=", "10.8.0.2",  "",
    "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", "10.77.2.1", 51820};
const wire::Hysteria2 kHysteria2{"fr.kestrun.test", 8443, "secret", "fr.kestrun.test"};
// The Reality SNI is a name outside the list: Reality only requires a host-name form there, not an
// allowed server.
const wire::Reality kReality{
    "10.77.2.2",       443,      "b831381d-6324-4d53-ad4f-8cda48b30811",        "xtls-rprx-vision",
    "www.example.com", "chrome", "SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc", "0123abcd"};

// One table row: a name printed on failure, a change applied to a copy of the base, and the
// expected label, where nothing means valid.
template <typename E>
struct Case {
  std::string name;
  std::function<void(E&)> change;
  std::optional<std::string_view> label;
};

template <typename E>
void run(const E& base, const std::vector<Case<E>>& cases) {
  // The unchanged base must pass with both flags on, and each case then runs with both flags off.
  // validate reads only the engine, so the flags never change the result.
  ASSERT_EQ(validate(wire::Tunnel{base, true, true}, kList), std::nullopt);
  for (const auto& c : cases) {
    E engine = base;
    c.change(engine);
    // Each case starts from a fresh copy, so one row's change never leaks into the next.
    EXPECT_EQ(validate(wire::Tunnel{engine, false, false}, kList), c.label) << c.name;
  }
}

// Key rows change a single character or the length: they drop the '=', put '=' mid-key, use the
// URL-safe '-', or prepend a 45th character. The capitals row expects the allow list to match
// names regardless of case.
TEST(Validate, Wireguard) {
  using W = wire::Wireguard;
  run<W>(kWireguard,
         {
             {"private key without =", [](W& w) { w.private_key.pop_back(); }, "wireguard key"},
             {"= in the middle", [](W& w) { w.private_key[20] = '='; }, "wireguard key"},
             {"url-safe alphabet", [](W& w) { w.private_key[3] = '-'; }, "wireguard key"},
             {"server key 45 chars", [](W& w) { w.server_public = "A" + w.server_public; },
              "wireguard key"},
             {"address with prefix", [](W& w) { w.address = "10.8.0.2/32"; }, "address"},
             {"address leading zero", [](W& w) { w.address = "10.08.0.2"; }, "address"},
             {"address above 255", [](W& w) { w.address = "10.256.0.2"; }, "address"},
             {"address empty", [](W& w) { w.address = ""; }, "address"},
             {"compressed address6", [](W& w) { w.address6 = "fd00::2"; }, std::nullopt},
             {"full address6", [](W& w) { w.address6 = "fd00:0:0:0:0:0:0:2"; }, std::nullopt},
             {"address6 with v4 tail", [](W& w) { w.address6 = "::ffff:10.1.2.3"; }, std::nullopt},
             {"address6 with prefix", [](W& w) { w.address6 = "fd00::2/128"; }, "address6"},
             {"address6 in brackets", [](W& w) { w.address6 = "[fd00::2]"; }, "address6"},
             {"address6 with zone", [](W& w) { w.address6 = "fe80::1%eth0"; }, "address6"},
             {"address6 is ipv4", [](W& w) { w.address6 = "10.0.0.1"; }, "address6"},
             {"server capitals", [](W& w) { w.server = "FR.KESTRUN.test"; }, std::nullopt},
             {"server elsewhere", [](W& w) { w.server = "10.77.9.9"; }, "server"},
             {"port 0", [](W& w) { w.port = 0; }, "server"},
             {"first failure wins",
              [](W& w) {
                // Both address and server are broken, but address is checked first, so its label
                // is the one reported.
                w.address = "x";
                w.server = "x";
              },
              "address"},
         });
}

TEST(Validate, Hysteria2) {
  using H = wire::Hysteria2;
  // Password rows probe the 256-byte limit and the C0, DEL and C1 control bytes. They also show
  // that U+00A0 (C2 A0) passes while U+0085 (C2 85) does not.
  run<H>(kHysteria2,
         {
             {"sub-domain server", [](H& h) { h.server = "edge-1.kestrun.test"; }, std::nullopt},
             {"64-char label", [](H& h) { h.server = std::string(64, 'a') + ".kestrun.test"; },
              "server"},
             {"label ending in -", [](H& h) { h.server = "edge-.kestrun.test"; }, "server"},
             {"no dot before domain", [](H& h) { h.server = "evilkestrun.test"; }, "server"},
             {"port 0", [](H& h) { h.port = 0; }, "server"},
             {"password 256 bytes", [](H& h) { h.password = std::string(256, 'p'); }, std::nullopt},
             {"password 257 bytes", [](H& h) { h.password = std::string(257, 'p'); }, "password"},
             {"password 128 two-byte chars",
              [](H& h) {
                // Each é is two bytes in UTF-8, so 128 of them reach exactly 256 bytes and pass.
                h.password.assign("");
                for (int i = 0; i < 128; ++i) h.password += "é";
              },
              std::nullopt},
             {"password 129 two-byte chars",
              [](H& h) {
                // 129 of them make 258 bytes, one character past the limit.
                h.password.assign("");
                for (int i = 0; i < 129; ++i) h.password += "é";
              },
              "password"},
             {"password empty", [](H& h) { h.password = ""; }, "password"},
             {"password with tab", [](H& h) { h.password = "a\tb"; }, "password"},
             {"password with DEL", [](H& h) { h.password = "a\x7f"; }, "password"},
             {"password with U+0085", [](H& h) { h.password = "a\xc2\x85"; }, "password"},
             {"password with U+00A0", [](H& h) { h.password = "a\xc2\xa0"; }, std::nullopt},
             {"password with quotes and spaces", [](H& h) { h.password = "a \"b\" \\ c"; },
              std::nullopt},
             {"sni valid but foreign", [](H& h) { h.sni = "www.example.com"; }, "sni"},
             {"sni allowed address", [](H& h) { h.sni = "10.77.2.3"; }, std::nullopt},
         });
}

// Reality rows cover uuid case and dash layout, the single allowed flow or none, exact lower-case
// fingerprints, 43-character unpadded URL-safe public keys, and short ids of 0 to 16 hex digits.
// The SNI rows reject an IPv4 address, a single label and a numeric top-level label.
TEST(Validate, Reality) {
  using R = wire::Reality;
  run<R>(kReality,
         {
             {"upper-case uuid", [](R& r) { r.uuid = "B831381D-6324-4D53-AD4F-8CDA48B30811"; },
              std::nullopt},
             {"uuid without dashes", [](R& r) { r.uuid = "b831381d63244d53ad4f8cda48b30811"; },
              "uuid"},
             {"uuid short group", [](R& r) { r.uuid = "b831381d-6324-4d53-ad4f-8cda48b3081"; },
              "uuid"},
             {"uuid six groups", [](R& r) { r.uuid += "-1"; }, "uuid"},
             {"uuid non-hex", [](R& r) { r.uuid[0] = 'g'; }, "uuid"},
             {"uuid and fingerprint wrong",
              [](R& r) {
                // uuid is checked before fingerprint, so only the uuid label comes back.
                r.uuid = "x";
                r.fingerprint = "x";
              },
              "uuid"},
             {"empty flow", [](R& r) { r.flow = ""; }, std::nullopt},
             {"other flow", [](R& r) { r.flow = "xtls-rprx-direct"; }, "flow"},
             {"sni ipv4", [](R& r) { r.sni = "10.77.2.2"; }, "sni"},
             {"sni single label", [](R& r) { r.sni = "localhost"; }, "sni"},
             {"sni numeric tld", [](R& r) { r.sni = "example.c0m"; }, "sni"},
             {"fingerprint case", [](R& r) { r.fingerprint = "Chrome"; }, "fingerprint"},
             {"randomized", [](R& r) { r.fingerprint = "randomized"; }, std::nullopt},
             {"public key 42", [](R& r) { r.public_key.pop_back(); }, "public key"},
             {"public key padded", [](R& r) { r.public_key += "="; }, "public key"},
             {"public key std alphabet", [](R& r) { r.public_key[0] = '+'; }, "public key"},
             {"short id empty", [](R& r) { r.short_id = ""; }, std::nullopt},
             {"short id 16", [](R& r) { r.short_id = "0123456789ABCDEF"; }, std::nullopt},
             {"short id 17", [](R& r) { r.short_id = "0123456789abcdef0"; }, "short id"},
             {"short id non-hex", [](R& r) { r.short_id = "01z3"; }, "short id"},
             {"server foreign", [](R& r) { r.server = "example.com"; }, "server"},
         });
}

}  // namespace
}  // namespace kestrun::helper
