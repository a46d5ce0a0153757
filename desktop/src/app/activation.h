#pragma once
// Compat: a launcher's activation token on Wayland. GTK 3 reads only DESKTOP_STARTUP_ID (and
// takes it out of the environment as its library loads); launchers may hand over the newer
// XDG_ACTIVATION_TOKEN alone. Without a token the compositor may neither focus a new window nor
// raise the first instance's window for a second start. Remove once the shell is on GTK 4.

#include <gtk/gtk.h>

namespace kestrun::desktop {

// A GtkApplication whose second starts also forward XDG_ACTIVATION_TOKEN to the first instance,
// under the platform-data key GTK's first instance presents its window with.
GtkApplication* new_application(const char* id, GApplicationFlags flags);

// First instance, on the main thread before its window is shown: a token given only as
// XDG_ACTIVATION_TOKEN becomes the display's startup token, and leaves the environment so the
// programs this one opens do not reuse it.
void take_activation_token();

}  // namespace kestrun::desktop
