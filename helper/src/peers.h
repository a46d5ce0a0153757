#pragma once
// Who may change the tunnel: root, and the users the installer recorded in a root-owned file.

#include <sys/types.h>

#include <set>
#include <string>

namespace kestrun::helper {

// The uids listed in the users file at `path`. A file that is not owned by root or is writable
// by group or others is not trusted and yields nothing.
std::set<uid_t> read_users(const std::string& path);

bool peer_may_change(uid_t uid, const std::string& users_file);

}  // namespace kestrun::helper
