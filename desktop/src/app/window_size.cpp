/*
 * Sets the window height to the monitor's height less 120, clamped to 560–820: a 768 monitor gives
 * 648, a 1440 monitor gives 820.
 */
#include "app/window_size.h"

#include <algorithm>

namespace kestrun::desktop {

int window_height(std::optional<int> monitor_logical_height) {
  if (!monitor_logical_height) return 820;
  return std::clamp(*monitor_logical_height - 120, 560, 820);
}

}  // namespace kestrun::desktop
