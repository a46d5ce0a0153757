#include "server.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/leftover.h"
#include "engine/tcp.h"
#include "kestrun/framing.h"
#include "kestrun/layout.h"
#include "kestrun/posix/errno_text.h"
#include "kestrun/posix/signals.h"
#include "killswitch/block.h"
#include "log.h"
#include "peers.h"
#include "validation.h"

namespace kestrun::helper {
namespace {

using posix::errno_text;

wire::Response answer(Supervisor& supervisor, std::optional<std::string_view> error) {
  wire::Response response;
  response.ok = !error;
  if (error) response.error = std::string(*error);
  response.status = supervisor.snapshot();
  return response;
}

// Blocks SIGTERM and SIGINT in every thread made from here on; one thread waits for them.
bool block_termination_signals(std::string* error) {
  const sigset_t set = posix::termination_signals();
  const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) {
    *error = errno_text(rc);
    return false;
  }
  return true;
}

// The peer has closed both ways and left nothing unread: no request of its can still be answered.
bool peer_gone(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return false;
  int unread = 0;
  return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
}

// Sends all of `data` unless the peer leaves it unread past `limit`: 0, ETIMEDOUT or an errno.
int send_within(int fd, std::string_view data, std::chrono::milliseconds limit) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + limit;
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return EPIPE;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return errno;
  }
  return 0;
}

void signal_thread(Supervisor& supervisor) {
  const sigset_t set = posix::termination_signals();
  int sig = 0;
  while (::sigwait(&set, &sig) != 0) {
  }
  supervisor.shut_down();
  (void)std::fflush(nullptr);
  // Other threads may still be serving; end here without running destructors under them.
  ::_exit(0);
}

}  // namespace

wire::Response handle_request(const wire::Request& request, Supervisor& supervisor,
                              bool may_change) {
  using R = wire::Request;
  if (std::holds_alternative<R::Hello>(request.value) ||
      std::holds_alternative<R::Status>(request.value)) {
    return answer(supervisor, std::nullopt);
  }
  if (!may_change) return answer(supervisor, wire::kErrorDenied);
  if (std::holds_alternative<R::Disconnect>(request.value)) {
    supervisor.stop_session();
    return answer(supervisor, std::nullopt);
  }
  const wire::Tunnel& tunnel = std::get<R::Connect>(request.value).tunnel;
  if (const auto label = validate(tunnel)) {
    log_line("refused tunnel (" + std::string(*label) + ")");
    return answer(supervisor, wire::kErrorInvalidConfig);
  }
  return answer(supervisor, supervisor.start_session(tunnel));
}

Slots::Slot* Slots::find(Ticket ticket) {
  for (Slot& slot : slots_) {
    if (slot.ticket == ticket) return &slot;
  }
  return nullptr;
}

bool Slots::reclaim(Slot& slot) {
  if (slot.ticket == 0 || !slot.waiting || !peer_gone(slot.fd)) return false;
  slot = Slot{};  // its thread notices on its own and ends without a slot
  return true;
}

bool Slots::within(int limit, const std::function<bool(const Slot&)>& counted) {
  int held = 0;
  for (const Slot& slot : slots_) {
    if (slot.ticket != 0 && counted(slot)) ++held;
  }
  for (Slot& slot : slots_) {
    if (held < limit) break;
    if (slot.ticket != 0 && counted(slot) && reclaim(slot)) --held;
  }
  return held < limit;
}

std::optional<Slots::Ticket> Slots::take(int fd, uid_t uid, bool listed) {
  const MutexLock lock(mutex_);
  if (!within(kMaxClientsPerUser, [uid](const Slot& s) { return s.uid == uid; }))
    return std::nullopt;
  if (!listed && !within(kMaxUnlistedClients, [](const Slot& s) { return !s.listed; }))
    return std::nullopt;
  Slot* free = find(0);
  for (Slot& slot : slots_) {
    if (free) break;
    if (reclaim(slot)) free = &slot;
  }
  if (!free) return std::nullopt;
  *free = Slot{next_++, fd, uid, listed, true};
  return free->ticket;
}

void Slots::waiting(Ticket ticket) {
  const MutexLock lock(mutex_);
  if (Slot* slot = find(ticket)) slot->waiting = true;
}

bool Slots::working(Ticket ticket) {
  const MutexLock lock(mutex_);
  Slot* slot = find(ticket);
  if (slot) slot->waiting = false;
  return slot != nullptr;
}

void Slots::release(Ticket ticket) {
  const MutexLock lock(mutex_);
  if (Slot* slot = find(ticket)) *slot = Slot{};
}

void serve_connection(int read_fd, int write_fd, uid_t peer_uid, Supervisor& supervisor,
                      Peers& peers, Slots* slots, Slots::Ticket ticket) {
  framing::LineReader reader(read_fd);
  while (true) {
    const framing::LineResult line = reader.read_line(kLineTimeout);
    if (line.status != framing::LineStatus::kLine) return;
    if (slots && !slots->working(ticket)) return;
    const auto request = wire::parse_request(line.line);
    if (!request) {
      send_within(
          write_fd,
          wire::render_response({false, std::string(wire::kErrorRequest), std::nullopt}) + "\n",
          kSendTimeout);
      return;
    }
    const bool changes = std::holds_alternative<wire::Request::Connect>(request->value) ||
                         std::holds_alternative<wire::Request::Disconnect>(request->value);
    const bool may_change = changes && peers.may_change(peer_uid);
    std::string out = wire::render_response(handle_request(*request, supervisor, may_change));
    out += '\n';
    if (changes && !may_change) {
      // Answered, then closed like a malformed request: a peer that pipelines refused changes
      // costs one connection and at most one log line each, never one per line.
      peers.denied(peer_uid);
      send_within(write_fd, out, kSendTimeout);
      return;
    }
    // Marked before the answer goes out: a peer that reads it and closes at once is free to
    // reconnect before this thread wakes up again.
    if (slots && !reader.has_buffered()) slots->waiting(ticket);
    if (send_within(write_fd, out, kSendTimeout) != 0) return;
  }
}

int run_service() {
  // One heap for every connection thread: per-thread heaps keep what a burst of long lines
  // touched (about 0.6 MiB after 16 at once) for the life of the service.
  (void)::mallopt(M_ARENA_MAX, 1);
  // An engine a previous run left (it crashed, or was killed) carries nobody's tunnel any more.
  end_leftover_engine(engine_record_path(), std::string(layout::kEnginePath));
  Supervisor supervisor;
  // A kill switch session of that run stays blocked; anything else it left goes.
  supervisor.resume();
  std::string signal_error;
  if (block_termination_signals(&signal_error)) {
    try {
      std::thread(signal_thread, std::ref(supervisor)).detach();
    } catch (const std::system_error& e) {
      log_line(std::string("signals: ") + e.what());
      // Without the thread nobody waits for them: give SIGTERM/SIGINT their default action back.
      const sigset_t set = posix::termination_signals();
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
  } else {
    log_line("signals: " + signal_error);
  }

  const std::string path(layout::kSocketPath);
  ::unlink(path.c_str());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) {
    log_line(errno_text(errno));
    return 1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), INT_MAX) != 0 || ::chmod(path.c_str(), 0666) != 0) {
    log_line(errno_text(errno));
    return 1;
  }

  Peers peers{std::string(layout::kUsersFile)};
  Slots slots;
  while (true) {
    Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) {
      if (errno != EINTR) log_line("accept: " + errno_text(errno));
      continue;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      cred.uid = static_cast<uid_t>(-1);  // unknown peer: may read status, nothing else
    }
    const auto ticket = slots.take(conn.get(), cred.uid, peers.may_change(cred.uid));
    if (!ticket) continue;  // closed by Fd, without a word
    Fd writer(::fcntl(conn.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer) {
      slots.release(*ticket);
      continue;
    }
    try {
      std::thread([&supervisor, &slots, &peers, r = conn.get(), w = writer.get(), uid = cred.uid,
                   t = *ticket] {
        serve_connection(r, w, uid, supervisor, peers, &slots, t);
        // Freed before the descriptors close: the accept loop never polls a reused number.
        slots.release(t);
        ::close(r);
        ::close(w);
      }).detach();
      conn.release();
      writer.release();
    } catch (const std::system_error& e) {
      log_line(std::string("connection thread: ") + e.what());
      slots.release(*ticket);
    }
  }
}

}  // namespace kestrun::helper
