#include "helper_client/client.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "kestrun/framing.h"
#include "kestrun/posix/errno_text.h"
#include "kestrun/posix/fd.h"
#include "kestrun/posix/timeval.h"

namespace kestrun::desktop {

using posix::errno_text;

Result<wire::Response> helper_request(const wire::Request& request,
                                      const HelperClientOptions& options) {
  using R = Result<wire::Response>;
  const posix::Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return R::error(errno_text(errno));

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (options.socket_path.size() >= sizeof addr.sun_path) return R::error(errno_text(ENAMETOOLONG));
  std::memcpy(addr.sun_path, options.socket_path.c_str(), options.socket_path.size() + 1);
  int rc;
  do {
    rc = ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return R::error(errno_text(errno));

  if (!posix::set_io_timeouts(sock.get(), options.send_timeout, options.receive_timeout)) {
    return R::error(errno_text(errno));
  }

  std::string line = wire::render_request(request);
  line += '\n';
  if (const int e = framing::write_all(sock.get(), line); e != 0) return R::error(errno_text(e));

  framing::LineReader reader(sock.get());
  auto got = reader.read_line();
  switch (got.status) {
    case framing::LineStatus::kLine:
      break;
    case framing::LineStatus::kClosed:
      return R::error("helper hung up");
    case framing::LineStatus::kTooLong:
    case framing::LineStatus::kCut:
      return R::error("line too long or cut");
    case framing::LineStatus::kNotUtf8:
      return R::error("not utf-8");
    case framing::LineStatus::kReadError:
      return R::error(errno_text(got.error_number));
  }
  std::string why;
  auto response = wire::parse_response(got.line, &why);
  if (!response) return R::error(why.empty() ? "unreadable answer" : why);
  return *response;
}

}  // namespace kestrun::desktop
