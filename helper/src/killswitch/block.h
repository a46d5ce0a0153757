#pragma once
// The kill switch's nftables table, one of the helper's own, in two shapes. Held while no engine
// carries the tunnel: only loopback passes, and the local network when allow-LAN is on. Armed
// from a kill switch connect on: also the tunnel itself and the engine's own traffic, so the
// moment an engine dies nothing can leave beside it, before anyone has heard of the death.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrun::helper {

inline constexpr std::string_view kBlockTable = "kestrun_helper";

// The engine runs with this group and no other, and the armed table knows its traffic by it. No
// account uses it; a machine where one does gets no armed table (engine_group()).
inline constexpr gid_t kEngineGid = 2080374785;  // 0x7C000001

// What the armed table lets through besides the held table's loopback and local network.
struct ArmedRules {
  gid_t engine_gid = kEngineGid;
  // The system resolver's account, whose queries go out on the link itself (bound to it): the
  // engine's own name lookups depend on them while it connects, and only then. None when the
  // machine has no such account, and once the tunnel is up.
  std::optional<uid_t> resolver_uid;
};

// nft scripts, each one transaction: the first two replace the table with the held or the armed
// table, the last removes the table whether it exists or not.
std::string held_table_script(bool allow_lan);
std::string armed_table_script(bool allow_lan, const ArmedRules& rules);
std::string remove_table_script();

// kEngineGid when this process may give it to the engine (root) and no group on the machine has
// it; else nothing, and the engine keeps the helper's group.
std::optional<gid_t> engine_group();
// The system resolver's account (systemd-resolved's), if the machine has one.
std::optional<uid_t> resolver_account();

// Runs nft (by its absolute path, never through a shell) with `script` on its standard input.
// Nothing on success, else what went wrong.
std::optional<std::string> run_nft(std::string_view script);

// Each with a line in the log on failure; true on success.
bool hold_block(bool allow_lan);
bool arm_block(bool allow_lan, const ArmedRules& rules);
bool release_block();

// A packet to the tunnel's DNS server would now leave through the TUN interface (the kernel's
// route lookup picks the tunnel's own address as its source).
bool tunnel_routed();

}  // namespace kestrun::helper
