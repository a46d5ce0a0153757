#pragma once
// The product icon compiled into the program (the package's icon, rendered by the build at the
// sizes windows and tray hosts ask for): the windows' default icon, and an icon theme folder for
// tray hosts, which load icons by name from files in their own process.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.h"
#include "kestrun/layout.h"

namespace kestrun::desktop {

// The icon's name, as the package installs it into the hicolor theme.
inline constexpr std::string_view kIconName = layout::kAppId;

// The embedded sizes in pixels, smallest first.
std::vector<int> icon_sizes();

// The PNG of one embedded size; empty when that size is not embedded.
std::string icon_png(int size);

// Every embedded size becomes the default icon of the program's windows.
void set_default_window_icon();

// Writes the icon under `dir` as a theme folder: hicolor/<n>x<n>/apps/<name>.png per size, and the
// 64-pixel one at the top for hosts that read the folder without a theme. Files already holding
// the same bytes are left alone.
Result<Unit> write_icon_theme(const std::filesystem::path& dir);

// Where the program keeps that folder: its own folder in the user's runtime directory.
std::filesystem::path icon_theme_dir();

}  // namespace kestrun::desktop
