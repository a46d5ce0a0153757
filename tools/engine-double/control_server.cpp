/*
 * Runs the control interface over POSIX sockets. listen binds one IPv4 listener, accept_one takes
 * a single pending connection and hands it to a detached thread, and serve reads the request head,
 * answers it through control_http and closes the connection. The settings, the answer delay and
 * the traffic counters live in a Shared block held by shared_ptr, so each thread keeps that block
 * alive even if the ControlServer goes first. accept_one works on the socket that listen opened.
 */
#include "control_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "control_http.h"

namespace kestrun::engine_double {
namespace {

// Reading stops once the buffered head reaches 64 KiB with no blank line. The size check runs
// before each recv, so up to one more 4096-byte chunk can be appended, and such a head is answered
// 400.
constexpr std::size_t kMaxHead = std::size_t{64} * 1024;
constexpr int kMaxConnections = 64;
// recv and send give up after 5 seconds, so a silent client cannot hold its thread forever; a
// timed-out recv ends serve with no answer.
constexpr int kIoTimeoutSec = 5;

// Closes the socket on every exit path of serve, the early returns included; copying is deleted so
// the socket is closed exactly once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

struct ControlServer::Shared {
  ControlSettings settings;
  std::chrono::milliseconds slow;
  std::chrono::steady_clock::time_point started;
  std::atomic<int> connections{0};
  std::mutex traffic_mutex;
  Traffic last;

  // Totals follow the time since start, and every answer reports more than the one before, so a
  // reader sees them grow however quickly it asks.
  Traffic next_traffic() {
    const auto ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count());
    // The lock is needed because answers on separate threads share last.
    std::lock_guard lock(traffic_mutex);
    // Example: 10 ms after start the floor is 4096 + 10 * 300 = 7096; a second call within that
    // millisecond gets 7097 through the +1.
    last.download = std::max(last.download + 1, 4096 + ms * 300);
    last.upload = std::max(last.upload + 1, 1024 + ms * 100);
    return last;
  }
};

void ControlServer::serve(int fd, const std::shared_ptr<Shared>& shared) {
  const Descriptor connection(fd);
  const timeval timeout{kIoTimeoutSec, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string head;
  std::size_t end = std::string::npos;
  char buffer[4096];
  while (end == std::string::npos && head.size() < kMaxHead) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;  // the client went away before finishing its request
    head.append(buffer, static_cast<std::size_t>(got));
    // Only CRLF CRLF ends the head here, even though next_line also accepts bare LF inside it.
    end = head.find("\r\n\r\n");
  }
  const auto request = end == std::string::npos
                           ? std::nullopt
                           : parse_request(std::string_view(head).substr(0, end));
  // The delay falls after the request is read and before the answer, so the client sees it as
  // extra time until the reply.
  if (shared->slow.count() > 0) std::this_thread::sleep_for(shared->slow);
  const std::string out =
      answer(request, shared->settings.secret, [&] { return shared->next_traffic(); });
  std::size_t sent = 0;
  while (sent < out.size()) {
    // MSG_NOSIGNAL makes a vanished peer an error return instead of SIGPIPE; the loop resumes
    // after partial sends.
    const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

// started comes from the caller, so the traffic totals count from the caller's notion of the
// start.
ControlServer::ControlServer(ControlSettings settings, std::chrono::milliseconds slow,
                             std::chrono::steady_clock::time_point started)
    : shared_(std::make_shared<Shared>()) {
  shared_->settings = std::move(settings);
  shared_->slow = slow;
  shared_->started = started;
}

ControlServer::~ControlServer() {
  // Only the listener is closed here; each detached thread closes its own connection socket.
  if (listener_ >= 0) ::close(listener_);
}

std::string ControlServer::listen() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(shared_->settings.port);
  inet_pton(AF_INET, shared_->settings.host.c_str(), &address.sin_addr);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return std::strerror(errno);
  const int yes = 1;
  // SO_REUSEADDR lets the port be bound again while earlier connections on it still linger in
  // TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // If bind or listen fails, the socket stays in listener_ and the destructor closes it.
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    return std::strerror(errno);
  }
  return "";
}

void ControlServer::accept_one() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // fetch_add returns the count before this connection, so the 65th concurrent one sees 64, undoes
  // its increment and is closed.
  if (shared_->connections.fetch_add(1) >= kMaxConnections) {
    shared_->connections.fetch_sub(1);
    ::close(fd);
    return;
  }
  // The lambda copies shared_, so the Shared block outlives this server while an answer is in
  // flight; the count drops only after serve returns.
  std::thread([fd, shared = shared_] {
    serve(fd, shared);
    shared->connections.fetch_sub(1);
  }).detach();
}

}  // namespace kestrun::engine_double
