/*
 * Opens a fresh TCP connection, sends one HTTP/1.0 GET and reports whether the reply begins with
 * "HTTP/"; a failed connect or write, or a close before five bytes, counts as no answer.
 */
#include "engine/probe.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/tcp.h"
#include "kestrun/framing.h"

namespace kestrun::helper {

bool probe(std::string_view ipv4, std::uint16_t port) {
  using std::chrono::milliseconds;
  Fd fd = tcp_connect(ipv4, port, milliseconds(3000), milliseconds(3000));
  if (!fd) return false;
  const std::string request =
      "GET /cdn-cgi/trace HTTP/1.0\r\nHost: " + std::string(ipv4) + "\r\n\r\n";
  if (framing::write_all(fd.get(), request) != 0) return false;
  char head[5];
  std::size_t have = 0;
  // read may return fewer bytes than asked, so it loops; EINTR retries.
  while (have < sizeof head) {
    const ssize_t n = ::read(fd.get(), head + have, sizeof head - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return std::string_view(head, sizeof head) == "HTTP/";
}

}  // namespace kestrun::helper
