#include "peers.h"

#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "log.h"

namespace kestrun::helper {

bool parse_uid(std::string_view text, uid_t* uid) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value >= std::numeric_limits<uid_t>::max()) return false;  // (uid_t)-1 is "no user"
  *uid = static_cast<uid_t>(value);
  return true;
}

std::set<uid_t> read_users(const std::string& path) {
  std::set<uid_t> users;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return users;
  if (st.st_uid != 0 || (st.st_mode & 022) != 0 || !S_ISREG(st.st_mode)) {
    log_line("not trusting " + path + ": it must be a root-owned file not writable by others");
    return users;
  }
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    uid_t uid;
    if (parse_uid(line, &uid)) users.insert(uid);
  }
  return users;
}

std::string render_users(const std::set<uid_t>& users) {
  std::string out;
  for (uid_t uid : users) out += std::to_string(uid) + "\n";
  return out;
}

bool peer_may_change(uid_t uid, const std::string& users_file) {
  return uid == 0 || read_users(users_file).count(uid) != 0;
}

}  // namespace kestrun::helper
