#pragma once
// The kill switch's hold while no engine carries the tunnel: one nftables table of the helper's
// own that lets only loopback through, and the local network when allow-LAN is on.

#include <optional>
#include <string>
#include <string_view>

namespace kestrun::helper {

inline constexpr std::string_view kBlockTable = "kestrun_helper";

// nft scripts, each one transaction: the first replaces the table with the block, the second
// removes the table whether it exists or not.
std::string block_script(bool allow_lan);
std::string unblock_script();

// Runs nft (by its absolute path, never through a shell) with `script` on its standard input.
// Nothing on success, else what went wrong.
std::optional<std::string> run_nft(std::string_view script);

// The two with a line in the log on failure; true on success.
bool hold_block(bool allow_lan);
bool release_block();

// A packet to the tunnel's DNS server would now leave through kestrun0 (the kernel's route
// lookup picks the tunnel's own address as its source).
bool tunnel_routed();

}  // namespace kestrun::helper
