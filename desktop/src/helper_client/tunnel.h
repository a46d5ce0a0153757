#pragma once
// The tunnel commands: forwards to the helper and turns its answers into the page's vocabulary.
// The helper's session is the only tunnel state; nothing is kept here.

#include <functional>
#include <optional>
#include <string>

#include "bridge/reply.h"
#include "bridge/result.h"
#include "kestrun/wire.h"

namespace kestrun::desktop {

using HelperCall = std::function<Result<wire::Response>(const wire::Request&)>;

Reply tunnel_connect(const HelperCall& helper, const wire::Tunnel& tunnel);
Reply tunnel_disconnect(const HelperCall& helper);
Reply tunnel_state(const HelperCall& helper);
Reply tunnel_stats(const HelperCall& helper);

// The helper's status, or nullopt when it does not answer or answers without one.
std::optional<wire::Status> helper_status(const HelperCall& helper);

// {rxBytes, txBytes, handshakeAgeSec, connectedAt}: real figures only while up.
std::string stats_json(const std::optional<wire::Status>& status);

}  // namespace kestrun::desktop
