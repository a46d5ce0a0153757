/*
 * Lets root, or a uid listed in a users file, change the tunnel; the file's owner, type and mode
 * are checked again on each call. Untrusted files and refusals are logged through LogLimiter,
 * which admits each key at most once per interval and counts the rest.
 */
#include "peers.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "kestrun/users.h"
#include "log.h"

namespace kestrun::helper {
namespace {

std::string untrusted_line(const std::string& path) {
  return "not trusting " + path + ": it must be a root-owned file not writable by others";
}

// Whether the file at `path` exists but may not be trusted.
bool untrusted(const struct stat& st) {
  // 022 is the group and other write bits; stat follows symlinks, so the owner and mode checked
  // are the target's.
  return st.st_uid != 0 || (st.st_mode & 022) != 0 || !S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::set<uid_t>> trusted_users(const std::string& path) {
  struct stat st {};
  // A missing file and an untrusted one both give nothing; callers stat again to tell them apart
  // and log only the second.
  if (::stat(path.c_str(), &st) != 0 || untrusted(st)) return std::nullopt;
  std::ifstream in(path);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return users::parse_users(content);
}

std::set<uid_t> read_users(const std::string& path) {
  if (auto users = trusted_users(path)) return *users;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) log_line(untrusted_line(path));
  return {};
}

std::optional<std::uint64_t> LogLimiter::admit(std::uint64_t key, Clock::time_point now) {
  const MutexLock lock(mutex_);
  // Keys whose quiet spell is over are forgotten (with their count): the map stays as small as
  // the set of keys seen within one interval.
  if (entries_.size() > 64) {
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.written >= interval_; });
  }
  // A new key is admitted at once with a count of 0. With a 10 s interval, a key admitted at 0 s
  // and seen at 3 s and 5 s is left out twice; at 12 s it is admitted with 2, and a new window
  // starts.
  const auto [it, fresh] = entries_.try_emplace(key, Entry{now, 0});
  if (fresh) return 0;
  Entry& entry = it->second;
  if (now - entry.written < interval_) {
    ++entry.left_out;
    return std::nullopt;
  }
  const std::uint64_t left_out = entry.left_out;
  entry = Entry{now, 0};
  return left_out;
}

namespace {

std::string with_left_out(std::string line, std::uint64_t left_out) {
  if (left_out > 0) line += " (" + std::to_string(left_out) + " more not logged)";
  return line;
}

}  // namespace

bool Peers::may_change(uid_t uid) {
  if (uid == 0) return true;
  if (const auto users = trusted_users(users_file_)) return users->count(uid) != 0;
  struct stat st {};
  if (::stat(users_file_.c_str(), &st) == 0) {
    if (const auto left_out = distrust_.admit(0, LogLimiter::Clock::now()))
      log_line(with_left_out(untrusted_line(users_file_), *left_out));
  }
  return false;
}

void Peers::denied(uid_t uid) {
  // Keyed by uid, so each refused user has a window of its own.
  if (const auto left_out = denials_.admit(uid, LogLimiter::Clock::now()))
    log_line(with_left_out("denied a tunnel change to uid " + std::to_string(uid), *left_out));
}

}  // namespace kestrun::helper
