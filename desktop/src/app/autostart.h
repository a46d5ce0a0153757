#pragma once
// Start at login as an XDG autostart entry that starts the program with --minimized.

#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace kestrun::desktop {

// $XDG_CONFIG_HOME/autostart/kestrun-desktop.desktop (else ~/.config/...).
Result<std::filesystem::path> autostart_entry_path();

// The entry's text for a program path (quoted for the Exec key's rules).
std::string autostart_entry(std::string_view program);

// The program the entry starts: the AppImage when running from one, else this executable.
Result<std::string> autostart_program();

Result<Unit> autostart_enable(const std::filesystem::path& entry, std::string_view program);
Result<Unit> autostart_disable(const std::filesystem::path& entry);
bool autostart_is_enabled(const std::filesystem::path& entry);

}  // namespace kestrun::desktop
