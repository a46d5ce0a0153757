/*
 * Checks end_leftover_engine against a real child: Leftover forks a process that execs /bin/sleep,
 * waits until /proc shows the exec done, and lets each test write the record with a chosen start
 * time. Its destructor kills and reaps the child and removes the record, whatever the test did.
 */
#include "engine/leftover.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrun::helper {
namespace {

namespace fs = std::filesystem;

// A stand-in for a previous run's engine: a child running `sleep`, and a record written for it.
struct Leftover {
  pid_t pid = -1;
  // The record's name holds this process's id, so test runs in parallel do not share a file.
  std::string record =
      (fs::temp_directory_path() / ("kst-engine-" + std::to_string(::getpid()))).string();
  Leftover() {
    pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until the exec is done the child still runs this test's program.
    for (int i = 0; i < 200; ++i) {
      // The buffer stays zero-filled past what readlink writes, so it ends as a string; 200 tries
      // of 10 ms wait at most 2 s.
      char exe[256] = {};
      if (::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1) > 0 &&
          std::string(exe).find("sleep") != std::string::npos)
        break;
      ::usleep(10000);
    }
  }
  ~Leftover() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::unlink(record.c_str());
  }
  void write(unsigned long long start) const {
    std::ofstream(record) << pid << " " << start << "\n";
  }
  // Ended (a zombie of ours now), not still sleeping.
  bool ended() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The child is never reaped before the destructor, so a killed one stays a zombie: state "Z"
    // follows the command name's ')'.
    return text.empty() || text.find(") Z") != std::string::npos;
  }
};

std::string sleep_path() {
  return fs::canonical("/bin/sleep").string();  // what /proc/<pid>/exe shows
}

TEST(LeftoverEngine, EndsOnlyTheRecordedEngine) {
  struct Case {
    const char* name;
    bool same_start;
    bool same_program;
    bool ended;
  };
  for (const Case& c : {Case{"that very engine", true, true, true},
                        Case{"a recycled id: another start time", false, true, false},
                        Case{"another program under the id", true, false, false}}) {
    SCOPED_TRACE(c.name);
    Leftover left;
    const unsigned long long start = process_start_time(left.pid);
    ASSERT_NE(start, 0u);
    // Adding one makes the recorded time differ from the real one, as it would for a recycled id.
    left.write(c.same_start ? start : start + 1);
    EXPECT_EQ(end_leftover_engine(left.record,
                                  c.same_program ? sleep_path() : "/opt/kestrun-helper/sing-box"),
              c.ended);
    EXPECT_EQ(left.ended(), c.ended);
    EXPECT_FALSE(fs::exists(left.record)) << "the record outlived its check";
  }
}

TEST(LeftoverEngine, NoRecordOrAGarbledOneEndsNothing) {
  // Its folder does not exist, so the stream read fails and nothing is ended.
  const std::string record = "/nonexistent/kestrun/engine";
  EXPECT_FALSE(end_leftover_engine(record, sleep_path()));
  Leftover left;
  std::ofstream(left.record) << "not a pid\n";
  EXPECT_FALSE(end_leftover_engine(left.record, sleep_path()));
  EXPECT_FALSE(left.ended());
}

}  // namespace
}  // namespace kestrun::helper
