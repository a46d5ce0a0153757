/*
 * Sends each tunnel command to the helper as a single request and maps the result into a page
 * reply. A failed call or an unrecognised refusal becomes "backend", and an invalid-config refusal
 * keeps its own code. State and stats fall back to "down" and zero figures when no status comes
 * back.
 */
#include "helper_client/tunnel.h"

namespace kestrun::desktop {

Reply tunnel_connect(const HelperCall& helper, const wire::Tunnel& tunnel) {
  const auto answer = helper(wire::Request{wire::Request::Connect{tunnel}});
  if (!answer) return Reply::error("backend");
  if (answer->ok) return Reply::null();
  // Only the invalid-config code is passed through; any other error text collapses to "backend".
  if (answer->error && *answer->error == wire::kErrorInvalidConfig)
    return Reply::error("invalid-config");
  return Reply::error("backend");
}

Reply tunnel_disconnect(const HelperCall& helper) {
  (void)helper(wire::Request{wire::Request::Disconnect{}});
  return Reply::null();
}

std::optional<wire::Status> helper_status(const HelperCall& helper) {
  auto answer = helper(wire::Request{wire::Request::Status{}});
  if (!answer || !answer->status) return std::nullopt;
  return std::move(answer->status);
}

Reply tunnel_state(const HelperCall& helper) {
  const auto status = helper_status(helper);
  const auto state = status ? status->state : wire::TunnelState::kDown;
  // The state word is sent as a JSON string, for example "\"up\"".
  return Reply::value(wire::json_string(wire::state_text(state)));
}

namespace {
// An absent figure is written as JSON null rather than 0.
std::string optional_number(const std::optional<std::uint64_t>& n) {
  return n ? std::to_string(*n) : "null";
}
}  // namespace

std::string stats_json(const std::optional<wire::Status>& status) {
  // Any state other than up, or no status at all, gives zero byte counts and null times.
  if (!status || status->state != wire::TunnelState::kUp) {
    return R"({"rxBytes":0,"txBytes":0,"handshakeAgeSec":null,"connectedAt":null})";
  }
  // For example, rx 10, tx 4, handshake 12 and no connected time give
  // {"rxBytes":10,"txBytes":4,"handshakeAgeSec":12,"connectedAt":null}.
  return "{\"rxBytes\":" + std::to_string(status->rx_bytes) +
         ",\"txBytes\":" + std::to_string(status->tx_bytes) +
         ",\"handshakeAgeSec\":" + optional_number(status->handshake_age_sec) +
         ",\"connectedAt\":" + optional_number(status->connected_at) + "}";
}

Reply tunnel_stats(const HelperCall& helper) {
  return Reply::value(stats_json(helper_status(helper)));
}

}  // namespace kestrun::desktop
