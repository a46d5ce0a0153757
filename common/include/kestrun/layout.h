#pragma once
// Where the installed helper lives. The helper installs itself there and serves from there; the
// shell looks there to judge whether the installed helper can be trusted.

#include <string_view>

namespace kestrun::layout {

inline constexpr std::string_view kSocketPath = "/var/run/kestrun-helper.sock";
inline constexpr std::string_view kInstallDir = "/opt/kestrun-helper";
// Inside kInstallDir: the helper, the engine it runs, and the users who may change the tunnel.
inline constexpr std::string_view kHelperName = "kestrun-helper";
inline constexpr std::string_view kEngineName = "sing-box";
inline constexpr std::string_view kUsersName = "users";
inline constexpr std::string_view kUsersFile = "/opt/kestrun-helper/users";
inline constexpr std::string_view kStateDir = "/var/lib/kestrun-helper";

}  // namespace kestrun::layout
