#pragma once
// The helper's users file: one decimal uid per line. The installer writes it; the helper and the
// shell read it to know who may change the tunnel.

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>

namespace kestrun::users {

// A decimal uid, digits only; (uid_t)-1 ("no user") and anything longer than ten digits refused.
bool parse_uid(std::string_view text, uid_t* uid);

// The uids of the lines that hold one after trimming spaces, tabs and CR; other lines are skipped.
std::set<uid_t> parse_users(std::string_view content);
std::string render_users(const std::set<uid_t>& users);

}  // namespace kestrun::users
