#pragma once
// Checks a tunnel before it may change the machine's routing: the endpoint must be one of the
// service's servers and every value that reaches the engine configuration must have one form.

#include <optional>
#include <string_view>

#include "kestrun/allowlist.h"
#include "kestrun/wire.h"

namespace kestrun::helper {

// The label of the first failed check, or nothing when the tunnel is acceptable.
std::optional<std::string_view> validate(const wire::Tunnel& tunnel,
                                         const allowlist::AllowList& list = allowlist::kDeployment);

bool is_wireguard_key(std::string_view text);
bool is_ipv6(std::string_view text);

}  // namespace kestrun::helper
