/*
 * Starts child processes. spawn uses posix_spawn when only descriptors and a PATH search are asked
 * for. A group, a capability list or a parent-death signal goes through spawn_forked, which forks,
 * applies them and execs, and reports a failure back over a pipe. On both paths the child starts
 * with an empty signal mask and with SIGTERM, SIGINT and SIGPIPE at their defaults. wait_child
 * reaps a child, and run_capturing_stderr spawns with stderr on a pipe that it reads to EOF.
 */
#include "kestrun/posix/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "kestrun/posix/fd.h"
#include "kestrun/posix/signals.h"

extern char** environ;

namespace kestrun::posix {
namespace {

// kInherit leaves the target as it is, kDevNull opens /dev/null there, and any other value is
// duplicated onto the target.
void place(posix_spawn_file_actions_t* actions, int fd, int target, int open_flags) {
  if (fd == kInherit) return;
  if (fd == kDevNull) {
    posix_spawn_file_actions_addopen(actions, target, "/dev/null", open_flags, 0);
  } else {
    posix_spawn_file_actions_adddup2(actions, fd, target);
  }
}

// One descriptor into place in a forked child; async-signal-safe.
bool place_in_child(int fd, int target, int open_flags) {
  if (fd == kInherit) return true;
  if (fd == kDevNull) {
    const int opened = ::open("/dev/null", open_flags);
    if (opened < 0) return false;
    // open takes the lowest free number, so if the target was closed /dev/null already lands on it
    // and needs no dup2.
    if (opened == target) return true;
    const bool ok = ::dup2(opened, target) == target;
    ::close(opened);
    return ok;
  }
  return ::dup2(fd, target) == target;
}

// The highest capability number this kernel knows.
int last_capability() {
  std::ifstream in("/proc/sys/kernel/cap_last_cap");
  // Stays 40 when the file is missing or cannot be read.
  int last = 40;
  in >> last;
  return last;
}

// posix_spawn cannot change the child's group, its capabilities or its parent-death signal: fork,
// set them, exec. The child reports a failure's errno through a close-on-exec pipe, so the parent
// answers like posix_spawn does.
int spawn_forked(char* const* args, const SpawnOptions& options, pid_t* pid) {
  // Asking for a PATH search together with a group, capabilities or the parent-death signal gives
  // EINVAL.
  if (options.search_path) return EINVAL;  // a PATH search allocates: not in a forked child
  // Worked out before the fork: the child may only make async-signal-safe calls.
  bool drop[64] = {};
  // Clamped to 63 to keep drop[] in bounds, and -1 with no list so both loops are skipped. Each
  // capability absent from the list is marked to drop.
  const int last = options.capabilities ? std::min(last_capability(), 63) : -1;
  for (int cap = 0; cap <= last; ++cap)
    drop[cap] = std::find(options.capabilities->begin(), options.capabilities->end(), cap) ==
                options.capabilities->end();
  // Recorded before the fork so that the child can compare getppid with it.
  const pid_t parent = ::getpid();
  int report[2];
  // Close-on-exec: a successful execve closes the child's write end and the parent reads 0 bytes,
  // while a failure writes its errno first.
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  sigset_t all;
  sigfillset(&all);
  sigset_t old;
  ::pthread_sigmask(SIG_SETMASK, &all, &old);  // no handler of ours runs in the child
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    int err = 0;
    // setgroups(0) empties the supplementary groups, and then the real, effective and saved group
    // are all set to gid.
    if (options.gid && (::setgroups(0, nullptr) != 0 ||
                        ::setresgid(*options.gid, *options.gid, *options.gid) != 0))
      err = errno;
    // Each marked capability is dropped from the bounding set.
    for (int cap = 0; !err && cap <= last; ++cap)
      if (drop[cap] && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) err = errno;
    // Set after the group: a change of credentials clears it. A parent already gone is no parent.
    if (!err && options.die_with_parent &&
        (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != parent))
      err = err ? err : ESRCH;
    if (!err && (!place_in_child(options.stdin_fd, STDIN_FILENO, O_RDONLY) ||
                 !place_in_child(options.stdout_fd, STDOUT_FILENO, O_WRONLY) ||
                 !place_in_child(options.stderr_fd, STDERR_FILENO, O_WRONLY)))
      err = errno;
    if (!err) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      // An ignored disposition survives execve, so these three are set to default before the mask
      // is emptied.
      for (const int sig : {SIGTERM, SIGINT, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(args[0], args, environ);
      err = errno;
    }
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  // Saved before pthread_sigmask and close can change errno.
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fork_errno;
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A full report means the child failed: it is reaped and its errno returned, with ECHILD if it
  // reported 0. Fewer bytes mean the exec succeeded.
  if (n == static_cast<ssize_t>(sizeof err)) {
    (void)wait_child(child);
    return err ? err : ECHILD;
  }
  *pid = child;
  return 0;
}

}  // namespace

int spawn(const std::vector<std::string>& argv, const SpawnOptions& options, pid_t* pid) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers point into argv's strings, and the array ends with the null that exec needs.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Each of these options needs the fork path.
  if (options.gid || options.die_with_parent || options.capabilities)
    return spawn_forked(args.data(), options, pid);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  place(&actions, options.stdin_fd, STDIN_FILENO, O_RDONLY);
  place(&actions, options.stdout_fd, STDOUT_FILENO, O_WRONLY);
  place(&actions, options.stderr_fd, STDERR_FILENO, O_WRONLY);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // SIGTERM, SIGINT and SIGPIPE go back to default, and the mask is set empty through the
  // attribute flags.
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
  // posix_spawn returns its error number directly, so rc is 0 or that number.
  return rc;
}

// Retries waitpid on EINTR and returns the raw status, or -1 on any other failure.
int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool CapturedRun::succeeded() const {
  // Success requires a spawn without error, a wait that did not return -1 and a normal exit with
  // code 0. Death by a signal fails.
  return spawn_error == 0 && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CapturedRun run_capturing_stderr(const std::vector<std::string>& argv, SpawnOptions options) {
  CapturedRun result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.spawn_error = errno;
    return result;
  }
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  // The pipe's write end becomes the child's stderr.
  options.stderr_fd = write_end.get();
  pid_t pid = 0;
  result.spawn_error = spawn(argv, options, &pid);
  write_end.reset();  // the child's copy is the last: its end is the end of the text
  if (result.spawn_error != 0) return result;
  char buffer[4096];
  // Reads to EOF and retries after EINTR. A read error also ends the text.
  while (true) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.stderr_text.append(buffer, static_cast<std::size_t>(n));
  }
  // The child is reaped only after the pipe is drained, so a child that fills the pipe is never
  // stuck while the parent waits on it.
  result.status = wait_child(pid);
  return result;
}

}  // namespace kestrun::posix
