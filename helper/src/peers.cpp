#include "peers.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "kestrun/users.h"
#include "log.h"

namespace kestrun::helper {

std::set<uid_t> read_users(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (st.st_uid != 0 || (st.st_mode & 022) != 0 || !S_ISREG(st.st_mode)) {
    log_line("not trusting " + path + ": it must be a root-owned file not writable by others");
    return {};
  }
  std::ifstream in(path);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return users::parse_users(content);
}

bool peer_may_change(uid_t uid, const std::string& users_file) {
  return uid == 0 || read_users(users_file).count(uid) != 0;
}

}  // namespace kestrun::helper
