/*
 * Runs a Unix-socket peer on a background thread for tests. Each accepted connection is read up to
 * its first line feed, recorded with a count under the mutex, sent the whole scripted answer and
 * closed. In silent mode the first connection is held open until the destructor writes to the wake
 * pipe, and serving ends there.
 */
#include "testing/scripted_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace kestrun::desktop::testing {

ScriptedPeer::ScriptedPeer(std::filesystem::path path, std::string answer, Mode mode)
    : path_(std::move(path)), answer_(std::move(answer)), mode_(mode) {
  ::unlink(path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::pipe(wake_) != 0) {
    throw std::runtime_error("scripted peer: cannot listen on " + path_.string() + ": " +
                             std::strerror(errno));
  }
  // Started last, once every descriptor exists.
  thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  (void)!::write(wake_[1], "x", 1);
  // Joined before the descriptors are closed, so serve never polls a closed one.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(path_.c_str());
}

std::string ScriptedPeer::last_request() const {
  std::lock_guard lock(mutex_);
  return last_request_;
}

int ScriptedPeer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void ScriptedPeer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string got;
    char c;
    // Reads one byte at a time so that nothing past the line feed is consumed.
    while (::read(fd, &c, 1) == 1) {
      got += c;
      if (c == '\n') break;
    }
    {
      std::lock_guard lock(mutex_);
      last_request_ = got;
      ++connections_;
    }
    if (mode_ == Mode::kSilent) {
      pollfd w{wake_[0], POLLIN, 0};
      ::poll(&w, 1, -1);
      ::close(fd);
      return;
    }
    std::string_view rest = answer_;
    while (!rest.empty()) {
      // MSG_NOSIGNAL turns a send to a client that has closed into an error instead of a SIGPIPE.
      const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
}

}  // namespace kestrun::desktop::testing
