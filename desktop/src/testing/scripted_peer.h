#pragma once
// A one-connection Unix-socket peer for tests: accepts once, reads the request line, then sends
// a scripted answer (or nothing) and closes, or stays silent until stopped.

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace kestrun::desktop::testing {

class ScriptedPeer {
 public:
  enum class Mode { kAnswer, kSilent };
  // Listens on `path`; serves every connection with the same script until destroyed.
  ScriptedPeer(std::filesystem::path path, std::string answer, Mode mode = Mode::kAnswer);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // The bytes the last client sent, up to its first "\n" included.
  std::string last_request() const;
  int connections() const;

 private:
  void serve();
  std::filesystem::path path_;
  std::string answer_;
  Mode mode_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string last_request_;
  int connections_ = 0;
};

}  // namespace kestrun::desktop::testing
