#pragma once
// Who may change the tunnel: root, and the users the installer recorded in a root-owned file.

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>

namespace kestrun::helper {

inline constexpr std::string_view kUsersFile = "/opt/kestrun-helper/users";

// The uids listed in `path` (one decimal uid per line; other lines are skipped). A file that is
// not owned by root or is writable by group or others is not trusted and yields nothing.
std::set<uid_t> read_users(const std::string& path);
std::string render_users(const std::set<uid_t>& users);
// A decimal uid as the environment carries it (PKEXEC_UID, SUDO_UID).
bool parse_uid(std::string_view text, uid_t* uid);

bool peer_may_change(uid_t uid, const std::string& users_file);

}  // namespace kestrun::helper
