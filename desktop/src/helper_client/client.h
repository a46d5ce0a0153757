#pragma once
// The shell's side of the helper socket: one connection per request, one line out, one line back.

#include <chrono>
#include <string>

#include "bridge/result.h"
#include "kestrun/layout.h"
#include "kestrun/timeouts.h"
#include "kestrun/wire.h"

namespace kestrun::desktop {

struct HelperClientOptions {
  std::string socket_path{layout::kSocketPath};
  std::chrono::milliseconds send_timeout{timeouts::kHelperSendTimeout};
  std::chrono::milliseconds receive_timeout{timeouts::kHelperReceiveTimeout};
};

Result<wire::Response> helper_request(const wire::Request& request,
                                      const HelperClientOptions& options = {});

}  // namespace kestrun::desktop
