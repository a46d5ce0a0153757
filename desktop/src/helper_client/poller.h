#pragma once
// Asks the helper's state once a second and tells the page and the tray when it changes.

#include <functional>
#include <optional>
#include <string>

#include "helper_client/tunnel.h"

namespace kestrun::desktop {

class StatusPoller {
 public:
  using Emit = std::function<void(const std::string& state)>;
  using SetEnabled = std::function<void(bool)>;

  StatusPoller(HelperCall helper, Emit emit, SetEnabled set_disconnect_enabled)
      : helper_(std::move(helper)),
        emit_(std::move(emit)),
        set_enabled_(std::move(set_disconnect_enabled)) {}

  // One cycle without the sleep; returns the state emitted, if it changed.
  std::optional<std::string> cycle();

  // Runs cycles one second apart on a detached thread for the life of the process.
  static void start(HelperCall helper, Emit emit, SetEnabled set_disconnect_enabled);

 private:
  HelperCall helper_;
  Emit emit_;
  SetEnabled set_enabled_;
  std::string last_;  // empty at first, so the first cycle always emits
};

}  // namespace kestrun::desktop
