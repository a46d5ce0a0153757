#include "engine/leftover.h"

#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kestrun/layout.h"
#include "kestrun/posix/fd.h"
#include "kestrun/posix/replace_file.h"
#include "killswitch/block.h"
#include "log.h"

namespace kestrun::helper {

std::string engine_record_path() { return std::string(layout::kRuntimeDir) + "/engine"; }

unsigned long long process_start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: the fields after it start past the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  return fields >> start ? start : 0;
}

void record_engine(pid_t pid) {
  const std::string dir(layout::kRuntimeDir);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
  const std::string text =
      std::to_string(pid) + " " + std::to_string(process_start_time(pid)) + "\n";
  if (posix::replace_file(engine_record_path(), text, 0600) != 0)
    log_line("could not record the engine in " + engine_record_path());
}

void forget_engine() { ::unlink(engine_record_path().c_str()); }

namespace {

bool end_if_engine(pid_t pid, unsigned long long start, const std::string& engine_path) {
  // Held through a process descriptor from here on: the id cannot be recycled under the signal.
  posix::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  if (!pidfd) return false;
  if (process_start_time(static_cast<pid_t>(pid)) != start) return false;
  char exe[4096];
  const ssize_t n =
      ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  const std::string path(exe, static_cast<std::size_t>(n));
  // An upgrade replaces the file under a running engine: the kernel then names it "(deleted)".
  if (path != engine_path && path != engine_path + " (deleted)") return false;
  if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0) return false;
  log_line("ended the engine a previous run left (pid " + std::to_string(pid) + ")");
  // The descriptor turns readable once the process has ended; its TUN goes with it.
  pollfd p{pidfd.get(), POLLIN, 0};
  (void)::poll(&p, 1, 2000);
  return true;
}

}  // namespace

bool end_leftover_engine(const std::string& record_path, const std::string& engine_path) {
  std::ifstream in(record_path);
  long long pid = 0;
  unsigned long long start = 0;
  const bool read = static_cast<bool>(in >> pid >> start);
  in.close();
  ::unlink(record_path.c_str());
  if (!read || pid <= 1 || start == 0) return false;
  // The engine's group, as this thread's file-system group: without CAP_SYS_PTRACE (the service
  // keeps none) that is what opens another process's /proc entries to this one.
  const int old_fsgid = ::setfsgid(kEngineGid);
  const bool ended = end_if_engine(static_cast<pid_t>(pid), start, engine_path);
  (void)::setfsgid(static_cast<gid_t>(old_fsgid));
  return ended;
}

}  // namespace kestrun::helper
