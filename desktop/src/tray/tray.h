#pragma once
// The tray icon and its menu (Open, Disconnect, separator, Quit), through the app-indicator
// library loaded at run time so the shell still starts where none is installed.

#include <functional>
#include <string>
#include <string_view>

namespace kestrun::desktop {

using TrayMenuHandler = std::function<void(std::string_view item_id)>;

// Builds the tray on the main thread and stores the tray record; false when the indicator
// library is missing (there is then no record, and the calls below do nothing).
bool build_tray(TrayMenuHandler on_item);

// Main thread: sets the three item texts, each shortened to 60 scalar values.
void set_tray_labels(const std::string& open, const std::string& disconnect,
                     const std::string& quit);

// Any thread: the Disconnect item's enabled state; the change is carried out on the main thread.
void set_disconnect_enabled(bool enabled);

// The texts and state currently set (for tests and diagnostics); empty when there is no record.
struct TraySnapshot {
  bool exists = false;
  std::string open, disconnect, quit;
  bool disconnect_enabled = false;
};
TraySnapshot tray_snapshot();

}  // namespace kestrun::desktop
