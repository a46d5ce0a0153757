#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace kestrun::helper {

// Owns a descriptor and closes it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// A TCP connection to ipv4:port, given up after `connect_timeout`; reads and writes then time
// out after `io_timeout` each. An invalid Fd on any failure.
Fd tcp_connect(std::string_view ipv4, std::uint16_t port, std::chrono::milliseconds connect_timeout,
               std::chrono::milliseconds io_timeout);

}  // namespace kestrun::helper
