/*
 * helper_request sends one rendered request line over the helper socket and turns whatever comes
 * back into a Result. A send failure becomes its errno text, each framing status other than a full
 * line becomes a fixed message, and a full line must parse as a wire::Response.
 */
#include "helper_client/client.h"

#include "kestrun/framing.h"
#include "kestrun/posix/errno_text.h"
#include "kestrun/posix/line_request.h"

namespace kestrun::desktop {

using posix::errno_text;

Result<wire::Response> helper_request(const wire::Request& request,
                                      const HelperClientOptions& options) {
  using R = Result<wire::Response>;
  const posix::LineExchange exchange =
      posix::exchange_line(options.socket_path, wire::render_request(request), options.send_timeout,
                           options.receive_timeout);
  if (exchange.send_error != 0) return R::error(errno_text(exchange.send_error));
  const framing::LineResult& got = exchange.answer;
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
  // parse_response's reason is passed on when it gives one.
  if (!response) return R::error(why.empty() ? "unreadable answer" : why);
  return *response;
}

}  // namespace kestrun::desktop
