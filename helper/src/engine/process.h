#pragma once
// The engine's process, held through its process descriptor: signals go to the descriptor, so a
// process that has already been reaped is never signalled by a recycled id.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrun::helper {

class EngineProcess {
 public:
  enum class Check { kRunning, kExited, kFailed };

  // Starts `argv[0]` with stdin on /dev/null, stdout/stderr on the given descriptors, when given
  // `gid` as its only group, with only the capabilities the engine needs (the network's), and
  // dying with the thread that starts it (see SpawnThread). On failure returns nothing and
  // stores the errno in `error`.
  static std::unique_ptr<EngineProcess> spawn(const std::vector<std::string>& argv, int stdout_fd,
                                              int stderr_fd, std::optional<gid_t> gid, int* error);

  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The process descriptor (readable once the process has ended), or -1 on an old kernel.
  int pidfd() const { return pidfd_; }
  // Non-blocking: has it exited? Reaps it when it has.
  Check check();
  // SIGTERM, then up to `grace` of checks every `poll`, then SIGKILL and a blocking wait.
  void stop(std::chrono::milliseconds grace, std::chrono::milliseconds poll);

 private:
  EngineProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  void send(int signal);
  void wait_blocking();

  pid_t pid_;
  int pidfd_;
  bool reaped_ = false;
};

// One thread that lives as long as this object and starts every engine: an engine's parent-death
// signal comes when the thread that forked it ends, and a request's thread ends with its
// connection.
class SpawnThread {
 public:
  SpawnThread();
  ~SpawnThread();
  SpawnThread(const SpawnThread&) = delete;
  SpawnThread& operator=(const SpawnThread&) = delete;
  // Runs `job` on the thread and waits for it.
  void run(const std::function<void()>& job);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  std::uint64_t submitted_ = 0;
  std::uint64_t finished_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrun::helper
