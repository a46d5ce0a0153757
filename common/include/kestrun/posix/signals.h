#pragma once

#include <signal.h>

namespace kestrun::posix {

// SIGTERM and SIGINT: the helper's service waits for them on one thread with the rest blocked.
sigset_t termination_signals();

}  // namespace kestrun::posix
