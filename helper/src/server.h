#pragma once
// The service mode: the Unix-socket server, its connection threads and the signal thread.

#include <sys/types.h>

#include <atomic>
#include <string>

#include "engine/session.h"
#include "kestrun/wire.h"

namespace kestrun::helper {

inline constexpr int kMaxClients = 16;

// Carries out one request for a peer; `may_change` says whether the peer may connect or
// disconnect (hello and status are answered for everyone).
wire::Response handle_request(const wire::Request& request, Supervisor& supervisor,
                              bool may_change);

// Serves one connection until the peer closes, sends an unreadable line, or a write fails.
void serve_connection(int read_fd, int write_fd, uid_t peer_uid, Supervisor& supervisor,
                      const std::string& users_file);

// `kestrun-helper service`: returns the process's exit status on a start-up failure; a
// termination signal ends the process from the signal thread with status 0.
int run_service();

}  // namespace kestrun::helper
