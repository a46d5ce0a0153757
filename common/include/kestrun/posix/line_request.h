#pragma once
// One request on a fresh Unix-socket connection: one line out, one line back.

#include <chrono>
#include <string>
#include <string_view>

#include "kestrun/framing.h"

namespace kestrun::posix {

struct LineExchange {
  // The errno that kept the request from going out (connect, time-outs, write); 0 when it went.
  int send_error = 0;
  // Once it went: the line read back, or why there is none.
  framing::LineResult answer;
};

// Connects to the socket at `path` (a path too long for a socket address is ENAMETOOLONG), sets
// the send and receive time-outs, writes `line` and its "\n", and reads one line back.
LineExchange exchange_line(const std::string& path, std::string_view line,
                           std::chrono::milliseconds send_timeout,
                           std::chrono::milliseconds receive_timeout);

}  // namespace kestrun::posix
