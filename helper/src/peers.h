#pragma once
// Who may change the tunnel: root, and the users the installer recorded in a root-owned file.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "kestrun/mutex.h"

namespace kestrun::helper {

// The uids listed in the users file at `path`; nothing when the file is missing or not trusted
// (not a regular file owned by root, or writable by group or others).
std::optional<std::set<uid_t>> trusted_users(const std::string& path);

// trusted_users, saying in the log why a file that exists is not trusted.
std::set<uid_t> read_users(const std::string& path);

// Lets a message that peers can provoke again and again into the log at most once per
// `interval` for each key; the line that follows a quiet spell tells how many were left out.
class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LogLimiter(Clock::duration interval) : interval_(interval) {}
  // Nothing when this occurrence is to be left out; else how many were left out before it.
  std::optional<std::uint64_t> admit(std::uint64_t key, Clock::time_point now) EXCLUDES(mutex_);

 private:
  struct Entry {
    Clock::time_point written;
    std::uint64_t left_out = 0;
  };
  const Clock::duration interval_;
  Mutex mutex_;
  std::map<std::uint64_t, Entry> entries_ GUARDED_BY(mutex_);
};

inline constexpr std::chrono::seconds kPeerLogInterval{10};

// The service's view of its peers: who may change the tunnel, and the log lines about those who
// may not, limited so that no local user can flood the journal.
class Peers {
 public:
  explicit Peers(std::string users_file) : users_file_(std::move(users_file)) {}
  // Root, or a user listed in a trusted users file (read anew at each call).
  bool may_change(uid_t uid);
  // Logs that `uid` was refused a tunnel change.
  void denied(uid_t uid);

 private:
  const std::string users_file_;
  LogLimiter denials_{kPeerLogInterval};
  LogLimiter distrust_{kPeerLogInterval};
};

}  // namespace kestrun::helper
