#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "config_shape.h"

namespace kestrun::engine_double {

// The control interface: one listening socket; every accepted connection is answered once on a
// thread of its own (so a slow answer holds up no other) and then closed.
class ControlServer {
 public:
  ControlServer(ControlSettings settings, std::chrono::milliseconds slow,
                std::chrono::steady_clock::time_point started);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Binds and listens; returns the system's error text on failure, else "".
  std::string listen();
  int descriptor() const { return listener_; }
  // Takes one pending connection off the listening socket and starts answering it.
  void accept_one();

 private:
  struct Shared;
  static void serve(int fd, const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
  int listener_ = -1;
};

}  // namespace kestrun::engine_double
