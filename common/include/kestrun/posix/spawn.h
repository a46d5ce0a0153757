#pragma once
// Starting a child program and waiting for it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrun::posix {

inline constexpr int kDevNull = -1;
inline constexpr int kInherit = -2;

struct SpawnOptions {
  bool search_path = false;  // look argv[0] up in PATH
  // A descriptor to put in place, kDevNull or kInherit.
  int stdin_fd = kDevNull;
  int stdout_fd = kDevNull;
  int stderr_fd = kDevNull;
  // The child's only group (real, effective, saved; no supplementary ones), set before exec.
  std::optional<gid_t> gid;
  // The child gets SIGKILL when the thread that started it ends (and does not start at all when
  // this process is gone already): start it from a thread that lives as long as the process.
  bool die_with_parent = false;
  // When given, the only capabilities the child may have: every other one leaves its bounding set.
  std::optional<std::vector<int>> capabilities;
};

// Starts argv[0] with an empty signal mask and SIGTERM, SIGINT and SIGPIPE at their default
// action, whatever this process blocks or ignores. Returns 0 or the errno of the failure.
int spawn(const std::vector<std::string>& argv, const SpawnOptions& options, pid_t* pid);

// Waits for the child through EINTR; its wait status, or -1 when it cannot be waited for.
int wait_child(pid_t pid);

struct CapturedRun {
  int spawn_error = 0;  // errno when the program could not be started
  int status = -1;      // its wait status
  std::string stderr_text;
  // Started and exited with status 0.
  bool succeeded() const;
};

// Runs argv[0] to its end with its standard error captured (in place of options.stderr_fd).
CapturedRun run_capturing_stderr(const std::vector<std::string>& argv, SpawnOptions options);

}  // namespace kestrun::posix
