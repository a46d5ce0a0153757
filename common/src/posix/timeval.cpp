/*
 * Sets SO_SNDTIMEO and SO_RCVTIMEO from millisecond durations via to_timeval. Returns false as
 * soon as one setsockopt fails, leaving its errno, and the receive timeout is not tried after a
 * failed send timeout.
 */
#include "kestrun/posix/timeval.h"

#include <sys/socket.h>

namespace kestrun::posix {

bool set_io_timeouts(int fd, std::chrono::milliseconds send, std::chrono::milliseconds receive) {
  const timeval send_tv = to_timeval(send);
  const timeval receive_tv = to_timeval(receive);
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_tv, sizeof send_tv) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_tv, sizeof receive_tv) == 0;
}

}  // namespace kestrun::posix
