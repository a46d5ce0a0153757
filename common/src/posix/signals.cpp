/*
 * Builds a set holding only SIGTERM and SIGINT. spawn resets these to default in the child.
 */
#include "kestrun/posix/signals.h"

namespace kestrun::posix {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace kestrun::posix
