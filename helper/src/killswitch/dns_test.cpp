#include "killswitch/dns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "singbox/config.h"

namespace kestrun::helper {
namespace {

using Bytes = std::array<unsigned char, 16>;

Bytes parse(int family, const std::string& text) {
  Bytes out{};
  EXPECT_EQ(::inet_pton(family, text.c_str(), out.data()), 1) << text;
  return out;
}

// The redirect's targets are where the engine answers DNS: the address after the TUN's own, inside
// its prefix (else the kernel would route the rewritten queries out of the machine). Checked
// against the configuration the engine gets, for every engine.
TEST(DnsRedirect, TargetsTheEnginesDnsAddressInsideTheTun) {
  const std::vector<wire::Engine> engines = {
      wire::Wireguard{"yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=", "10.8.0.2", "",
                      "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", "10.77.2.1", 51820},
      wire::Hysteria2{"fr.kestrun.test", 8443, "pw", "fr.kestrun.test"}};
  for (const auto& engine : engines) {
    const auto config = build_config(wire::Tunnel{engine, true, true}, 39417, "secret");
    const auto& addresses = config["inbounds"][0]["address"];
    ASSERT_EQ(addresses.size(), 2u);
    for (const auto& entry : addresses) {
      const std::string cidr = entry.get<std::string>();
      const bool v6 = cidr.find(':') != std::string::npos;
      const int family = v6 ? AF_INET6 : AF_INET;
      const std::size_t size = v6 ? 16 : 4;
      const int prefix = std::stoi(cidr.substr(cidr.find('/') + 1));
      const Bytes own = parse(family, cidr.substr(0, cidr.find('/')));
      Bytes next = own;
      for (std::size_t i = size; i-- > 0;)
        if (++next[i] != 0) break;
      const Bytes target = parse(family, std::string(v6 ? kTunDns6 : kTunDns4));
      EXPECT_EQ(target, next) << cidr;
      // In the TUN's prefix, and not the prefix's last address (IPv4's broadcast).
      for (int bit = 0; bit < prefix; ++bit)
        EXPECT_EQ(target[bit / 8] & (0x80 >> (bit % 8)), own[bit / 8] & (0x80 >> (bit % 8)))
            << cidr;
      bool all_ones = true;
      for (int bit = prefix; bit < static_cast<int>(size) * 8; ++bit)
        all_ones = all_ones && (target[bit / 8] & (0x80 >> (bit % 8)));
      EXPECT_FALSE(all_ones) << cidr;
    }
  }
}

}  // namespace
}  // namespace kestrun::helper
