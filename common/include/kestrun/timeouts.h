#pragma once
// The waits on either side of the helper socket that bound each other: the shell gives up on an
// answer only after the helper's longest one can have come.

#include <chrono>

namespace kestrun::timeouts {

// The helper: how long a connect waits for its session to come up before answering "backend".
inline constexpr std::chrono::milliseconds kConnectWait{11000};
// The helper: an engine's SIGTERM to its SIGKILL. A connect first stops the engine it replaces.
inline constexpr std::chrono::milliseconds kEngineStopGrace{5000};

// The shell: writing a request, and reading its answer.
inline constexpr std::chrono::milliseconds kHelperSendTimeout{5000};
inline constexpr std::chrono::milliseconds kHelperReceiveTimeout{20000};

static_assert(kHelperReceiveTimeout > kEngineStopGrace + kConnectWait,
              "a connect's answer (the old engine stopped, the new one waited for) must arrive "
              "before the shell stops reading");

}  // namespace kestrun::timeouts
