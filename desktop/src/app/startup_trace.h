#pragma once
// For benchmarks only: with KESTRUN_STARTUP_TRACE=<file> the shell appends "first-script <ms>"
// (DOMContentLoaded, the page's scripts have run) and "first-paint <ms>" (the first frame after
// it), both in milliseconds since the process was exec'd.

#include <webkit2/webkit2.h>

namespace kestrun::desktop {

void install_startup_trace(WebKitUserContentManager* ucm, const char* file);

}  // namespace kestrun::desktop
