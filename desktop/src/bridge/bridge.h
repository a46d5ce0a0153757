#pragma once
// The page bridge: window.kestrunShell {invoke, listen} injected before the page's scripts, one
// script-message handler with replies, and events delivered by evaluating a dispatch call.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "bridge/commands.h"

namespace kestrun::desktop {

inline constexpr const char* kBridgeHandler = "kestrun";

// The script that defines window.kestrunShell.
std::string_view bridge_script();
// The window-opening override: only https: and mailto: reach open_url; always returns null.
std::string_view window_open_script();

// Installs both scripts and the message handler on `ucm`; `services` must outlive it.
void install_bridge(WebKitUserContentManager* ucm, const Services* services);

// The JavaScript that hands `payload_json` to the page's listeners of `event`.
std::string dispatch_call(std::string_view event, std::string_view payload_json);

// Main thread: delivers an event to the page (a failure is ignored).
void emit_event(WebKitWebView* view, std::string_view event, std::string_view payload_json);

}  // namespace kestrun::desktop
