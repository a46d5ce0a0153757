#pragma once
// The service mode: the Unix-socket server, its connection threads and the signal thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/session.h"
#include "kestrun/mutex.h"
#include "kestrun/wire.h"
#include "peers.h"

namespace kestrun::helper {

inline constexpr int kMaxClients = 16;
// The most slots one user's connections may hold at once: one user's clients, however many or
// slow, always leave room for the others.
inline constexpr int kMaxClientsPerUser = 8;
// The most slots all users who may not change the tunnel hold together (they may only ask for
// status): whatever they do, root and the listed users keep the rest.
inline constexpr int kMaxUnlistedClients = 4;
// A connection must send a complete line within this time of its accept or of its previous
// answer; past it the connection is closed, so idle clients cannot hold every slot.
inline constexpr std::chrono::seconds kLineTimeout{5};
// An answer must be taken by the peer within this time; one that stops reading loses its
// connection instead of holding a thread and a slot for ever.
inline constexpr std::chrono::seconds kSendTimeout{5};

// Carries out one request for a peer; `may_change` says whether the peer may connect or
// disconnect (hello and status are answered for everyone).
wire::Response handle_request(const wire::Request& request, Supervisor& supervisor,
                              bool may_change);

// The open connections, one slot each. A slot is freed by its connection thread as it ends,
// or earlier by the accept loop once the peer has closed while the thread waits for a line: a
// client that closes and reconnects at once is never refused for the thread's wake-up lag.
class Slots {
 public:
  using Ticket = std::uint64_t;
  // A slot for a connection from user `uid` read through `fd`; `listed` when that user may change
  // the tunnel. Nothing when all are taken by live peers, when that user's live peers already
  // hold kMaxClientsPerUser, or, for a user not listed, when the live peers of such users hold
  // kMaxUnlistedClients.
  std::optional<Ticket> take(int fd, uid_t uid, bool listed) EXCLUDES(mutex_);
  // The thread is about to wait for a line with nothing buffered (a new slot starts so): the
  // slot may be freed once the peer closes.
  void waiting(Ticket ticket) EXCLUDES(mutex_);
  // The thread has a line to carry out; false when its slot was freed meanwhile (peer gone).
  bool working(Ticket ticket) EXCLUDES(mutex_);
  // The thread ends.
  void release(Ticket ticket) EXCLUDES(mutex_);

 private:
  struct Slot {
    Ticket ticket = 0;  // 0: free
    int fd = -1;
    uid_t uid = 0;
    bool listed = false;
    bool waiting = false;
  };
  // Frees the slot when its thread waits for a line from a peer that has gone.
  bool reclaim(Slot& slot) REQUIRES(mutex_);
  // Whether the live slots that `counted` picks are fewer than `limit`, once those whose peer
  // has gone are freed as far as needed.
  bool within(int limit, const std::function<bool(const Slot&)>& counted) REQUIRES(mutex_);
  Slot* find(Ticket ticket) REQUIRES(mutex_);
  Mutex mutex_;
  Slot slots_[kMaxClients] GUARDED_BY(mutex_);
  Ticket next_ GUARDED_BY(mutex_) = 1;
};

// Serves one connection until the peer closes, sends an unreadable line, sends no complete line
// within kLineTimeout, asks for a tunnel change it may not make, or does not take an answer
// within kSendTimeout.
void serve_connection(int read_fd, int write_fd, uid_t peer_uid, Supervisor& supervisor,
                      Peers& peers, Slots* slots = nullptr, Slots::Ticket ticket = 0);

// `kestrun-helper service`: returns the process's exit status on a start-up failure; a
// termination signal ends the process from the signal thread with status 0.
int run_service();

}  // namespace kestrun::helper
