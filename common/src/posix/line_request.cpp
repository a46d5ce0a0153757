/*
 * Sends one request line to the Unix socket at path and reads one answer line. It makes the
 * socket, connects (retrying on EINTR), sets send and receive timeouts, writes the line with a
 * newline and then reads a line. A failure before the answer is stored in send_error as an errno,
 * while the answer holds LineReader's result, including its own failure statuses.
 */
#include "kestrun/posix/line_request.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "kestrun/posix/fd.h"
#include "kestrun/posix/timeval.h"

namespace kestrun::posix {

LineExchange exchange_line(const std::string& path, std::string_view line,
                           std::chrono::milliseconds send_timeout,
                           std::chrono::milliseconds receive_timeout) {
  LineExchange exchange;
  const Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) {
    exchange.send_error = errno;
    return exchange;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path needs room for the path and its terminating NUL, so a path exactly as long as
  // sun_path is refused.
  if (path.size() >= sizeof addr.sun_path) {
    exchange.send_error = ENAMETOOLONG;
    return exchange;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int rc;
  do {
    rc = ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  // The timeouts are set before any write or read on the socket.
  if (rc != 0 || !set_io_timeouts(sock.get(), send_timeout, receive_timeout)) {
    exchange.send_error = errno;
    return exchange;
  }
  std::string out(line);
  out += '\n';
  if (const int e = framing::write_all(sock.get(), out); e != 0) {
    exchange.send_error = e;
    return exchange;
  }
  framing::LineReader reader(sock.get());
  exchange.answer = reader.read_line();
  return exchange;
}

}  // namespace kestrun::posix
