#include "engine/process.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "kestrun/posix/spawn.h"

namespace kestrun::helper {
namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

std::unique_ptr<EngineProcess> EngineProcess::spawn(const std::vector<std::string>& argv,
                                                    int stdout_fd, int stderr_fd,
                                                    std::optional<gid_t> gid, int* error) {
  pid_t pid = 0;
  posix::SpawnOptions options;
  options.gid = gid;
  options.die_with_parent = true;
  // The TUN, its routes and marks, binding to the link, the control port below 1024: no more.
  options.capabilities = std::vector<int>{CAP_NET_ADMIN, CAP_NET_RAW, CAP_NET_BIND_SERVICE};
  options.stdout_fd = stdout_fd;
  options.stderr_fd = stderr_fd;
  const int rc = posix::spawn(argv, options, &pid);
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
  posix::wait_child(pid_);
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

SpawnThread::SpawnThread() {
  // The thread takes no signal: the process's own handling (a thread waiting for SIGTERM) decides,
  // whether or not it was set up before this object.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (true) {
      cv_.wait(lock, [this] { return stop_ || job_ != nullptr; });
      if (stop_) return;
      (*job_)();
      job_ = nullptr;
      ++finished_;
      cv_.notify_all();
    }
  });
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SpawnThread::~SpawnThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SpawnThread::run(const std::function<void()>& job) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return job_ == nullptr; });
  job_ = &job;
  const std::uint64_t ticket = ++submitted_;
  cv_.notify_all();
  cv_.wait(lock, [this, ticket] { return finished_ >= ticket; });
}

}  // namespace kestrun::helper
