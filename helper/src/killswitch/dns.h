#pragma once
// The DNS redirect: while a tunnel is up, every port-53 query that is not the engine's own and not
// for a resolver on this machine (a stub such as 127.0.0.53) is sent into the tunnel, whatever
// address it was for, so no lookup leaves beside it (with allow-LAN, the LAN's resolver would
// otherwise be reached directly). The queries are rewritten to the TUN's DNS address, where the
// engine answers them through the tunnel's DNS server; conntrack gives the answers back the
// address that was asked. A query that would still leave on another interface (its socket is
// bound to one) is dropped rather than sent.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kestrun::helper {

inline constexpr std::string_view kDnsTable = "kestrun_dns";

// The address after the TUN's own in each family (singbox/config.h): the engine's DNS hijack
// answers there, and the TUN's prefix routes it into kestrun0.
inline constexpr std::string_view kTunDns4 = "172.19.0.2";
inline constexpr std::string_view kTunDns6 = "fdfe:dcba:9876::2";

// nft scripts, one transaction each; the release succeeds when there is no table.
std::string dns_redirect_script(gid_t engine_gid);
std::string dns_release_script();

// Each with a line in the log on failure; true on success.
bool redirect_dns(gid_t engine_gid);
bool release_dns();

}  // namespace kestrun::helper
