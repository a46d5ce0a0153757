#include "kestrun/posix/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "kestrun/posix/signals.h"

extern char** environ;

namespace kestrun::posix {
namespace {

void place(posix_spawn_file_actions_t* actions, int fd, int target, int open_flags) {
  if (fd == kInherit) return;
  if (fd == kDevNull) {
    posix_spawn_file_actions_addopen(actions, target, "/dev/null", open_flags, 0);
  } else {
    posix_spawn_file_actions_adddup2(actions, fd, target);
  }
}

}  // namespace

int spawn(const std::vector<std::string>& argv, const SpawnOptions& options, pid_t* pid) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  place(&actions, options.stdin_fd, STDIN_FILENO, O_RDONLY);
  place(&actions, options.stdout_fd, STDOUT_FILENO, O_WRONLY);
  place(&actions, options.stderr_fd, STDERR_FILENO, O_WRONLY);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults = termination_signals();
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const int rc = options.search_path
                     ? ::posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ)
                     : ::posix_spawn(pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace kestrun::posix
