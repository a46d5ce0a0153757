/*
 * Maps the helper's status to a state word and, only when that word differs from the last one
 * reported, emits it and sets whether disconnect is enabled; start runs that check once a second
 * on a detached thread.
 */
#include "helper_client/poller.h"

#include <chrono>
#include <thread>

namespace kestrun::desktop {

std::optional<std::string> StatusPoller::cycle() {
  const auto status = helper_status(helper_);
  // A helper that does not answer, or answers without a status, reads as "down".
  const std::string text(wire::state_text(status ? status->state : wire::TunnelState::kDown));
  if (text == last_) return std::nullopt;
  emit_(text);
  // Disconnect stays enabled in every state except "down", including "connecting" and
  // "disconnecting".
  set_enabled_(text != "down");
  last_ = text;
  return text;
}

void StatusPoller::start(HelperCall helper, Emit emit, SetEnabled set_disconnect_enabled) {
  // The thread owns its poller by value, so last_ is only read and written on that thread.
  std::thread([poller = StatusPoller(std::move(helper), std::move(emit),
                                     std::move(set_disconnect_enabled))]() mutable {
    for (;;) {
      poller.cycle();
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

}  // namespace kestrun::desktop
