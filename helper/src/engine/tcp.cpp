#include "engine/tcp.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kestrun/posix/connect.h"
#include "kestrun/posix/timeval.h"

namespace kestrun::helper {

namespace {

void bind_privileged(int fd) {
  constexpr unsigned kFirst = 800, kCount = 200;  // above the engine's control ports
  unsigned offset = 0;
  if (::getrandom(&offset, sizeof offset, GRND_NONBLOCK) != sizeof offset) offset = 0;
  for (unsigned i = 0; i < 32; ++i) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    from.sin_port = htons(static_cast<std::uint16_t>(kFirst + (offset + i * 37) % kCount));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0) return;
  }
  // None free: the kernel's own choice, as before.
}

}  // namespace

Fd tcp_connect(std::string_view ipv4, std::uint16_t port, std::chrono::milliseconds connect_timeout,
               std::chrono::milliseconds io_timeout) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, std::string(ipv4).c_str(), &addr.sin_addr) != 1) return Fd();
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Fd();
  // To the engine on loopback, from a port only root may take: a user who fills the ephemeral
  // range cannot keep the helper from reaching its engine.
  if (addr.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ::geteuid() == 0) bind_privileged(fd.get());
  if (!posix::connect_within(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr,
                             connect_timeout)) {
    return Fd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fd();
  if (!posix::set_io_timeouts(fd.get(), io_timeout, io_timeout)) return Fd();
  return fd;
}

bool listener_is_engine(std::uint16_t port, pid_t pid, std::optional<gid_t> engine_gid) {
  if (pid <= 0) return false;
  // Another process's descriptors are open to this one without CAP_SYS_PTRACE (which the service
  // does not keep) only with its group as ours: this thread takes it for the look, then gives it
  // back.
  struct FsGroup {
    int old = -1;
    explicit FsGroup(std::optional<gid_t> gid) {
      if (gid) old = ::setfsgid(*gid);
    }
    ~FsGroup() {
      if (old >= 0) (void)::setfsgid(static_cast<gid_t>(old));
    }
  } as_engine(engine_gid);
  // "sl local_address rem_address st ... inode": 0100007F:<port hex> in state 0A (listen).
  char local[32];
  (void)std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::string inode;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string sl, addr, rem, st, queues, timer, retr, uid, timeout, ino;
    if (!(fields >> sl >> addr >> rem >> st >> queues >> timer >> retr >> uid >> timeout >> ino))
      continue;
    if (addr == local && st == "0A") {
      inode = ino;
      break;
    }
  }
  if (inode.empty()) return false;
  const std::string want = "socket:[" + inode + "]";
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    char target[64] = {};
    const std::string link = dir + "/" + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && want == std::string_view(target, static_cast<std::size_t>(n))) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace kestrun::helper
