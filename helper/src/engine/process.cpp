#include "engine/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kestrun::helper {
namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

std::unique_ptr<EngineProcess> EngineProcess::spawn(const std::vector<std::string>& argv,
                                                    int stdout_fd, int stderr_fd, int* error) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  // The helper blocks SIGTERM/SIGINT for its signal thread; the engine must get them again.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigemptyset(&all);
  sigaddset(&all, SIGTERM);
  sigaddset(&all, SIGINT);
  sigaddset(&all, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *error = rc;
    return nullptr;
  }
  // Our own unreaped child: its id cannot be recycled before we wait for it.
  const int pidfd = pidfd_open(pid);
  return std::unique_ptr<EngineProcess>(new EngineProcess(pid, pidfd));
}

EngineProcess::~EngineProcess() {
  if (!reaped_) {
    send(SIGKILL);
    wait_blocking();
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

EngineProcess::Check EngineProcess::check() {
  if (reaped_) return Check::kExited;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return Check::kRunning;
  if (r < 0) return Check::kFailed;
  reaped_ = true;
  return Check::kExited;
}

void EngineProcess::send(int signal) {
  if (reaped_) return;
  if (pidfd_ >= 0) {
    pidfd_send_signal(pidfd_, signal);
  } else {
    ::kill(pid_, signal);  // no descriptor (old kernel): the child is unreaped, so its id is ours
  }
}

void EngineProcess::wait_blocking() {
  if (reaped_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

void EngineProcess::stop(std::chrono::milliseconds grace, std::chrono::milliseconds poll) {
  send(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check() != Check::kRunning) {
      reaped_ = true;
      return;
    }
    std::this_thread::sleep_for(poll);
  }
  send(SIGKILL);
  wait_blocking();
}

}  // namespace kestrun::helper
