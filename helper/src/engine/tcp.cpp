#include "engine/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "kestrun/posix/connect.h"
#include "kestrun/posix/timeval.h"

namespace kestrun::helper {

Fd tcp_connect(std::string_view ipv4, std::uint16_t port, std::chrono::milliseconds connect_timeout,
               std::chrono::milliseconds io_timeout) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, std::string(ipv4).c_str(), &addr.sin_addr) != 1) return Fd();
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Fd();
  if (!posix::connect_within(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr,
                             connect_timeout)) {
    return Fd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fd();
  if (!posix::set_io_timeouts(fd.get(), io_timeout, io_timeout)) return Fd();
  return fd;
}

}  // namespace kestrun::helper
