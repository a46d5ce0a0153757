/*
 * Tests spawn's fork path. The child's real, effective and supplementary groups become the one
 * given group, and its signal mask is empty while the caller's own mask comes back unchanged. A
 * failed exec returns ENOENT with and without a group. Tests that change groups skip unless run as
 * root.
 */
#include "kestrun/posix/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kestrun::posix {
namespace {

// Runs `script` under /bin/sh with `gid` and returns what it printed.
std::string output_of(const std::string& script, std::optional<gid_t> gid, int* rc) {
  // The pipe's write end is the child's stdout and the parent closes its own copy after spawn, so
  // the reads end when the child exits. The child is only waited for when spawn succeeded.
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  SpawnOptions options;
  options.stdout_fd = out[1];
  options.gid = gid;
  pid_t pid = 0;
  *rc = spawn({"/bin/sh", "-c", script}, options, &pid);
  ::close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(out[0]);
  if (*rc == 0) {
    EXPECT_EQ(wait_child(pid), 0);
  }
  return text;
}

TEST(Spawn, ChildTakesTheGivenGroupAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing groups needs root";
  // A supplementary group here that the child must not keep.
  std::vector<gid_t> mine(static_cast<std::size_t>(::getgroups(0, nullptr)));
  ASSERT_EQ(::getgroups(static_cast<int>(mine.size()), mine.data()), static_cast<int>(mine.size()));
  const gid_t extra = 4343;
  // Group 4343 becomes this process's only supplementary group, which the child must lose through
  // setgroups(0).
  ASSERT_EQ(::setgroups(1, &extra), 0);
  int rc = 0;
  // Real and effective group, then the supplementary list: the one group everywhere.
  const std::string ids = output_of("id -rg; id -g; id -G", gid_t{4242}, &rc);
  ::setgroups(mine.size(), mine.data());
  ASSERT_EQ(rc, 0);
  // id prints each answer on its own line, so all three must be 4242.
  EXPECT_EQ(ids, "4242\n4242\n4242\n");
}

// And the caller's own mask is as it was.
TEST(Spawn, WithAGroupASignalBlockedHereIsNotBlockedThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing groups needs root";
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &term, &old);
  int rc = 0;
  const std::string blocked = output_of("grep SigBlk /proc/self/status", gid_t{4242}, &rc);
  sigset_t after;
  ::pthread_sigmask(SIG_SETMASK, &old, &after);
  EXPECT_EQ(sigismember(&after, SIGTERM), 1) << "the caller's mask was not given back";
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&old, SIGINT));
  ASSERT_EQ(rc, 0);
  // An all-zero SigBlk shows the child blocks nothing, although the caller blocked SIGTERM and the
  // fork path blocks every signal around the fork.
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000\n");
}

TEST(Spawn, FailuresComeBackAsErrnoWithAndWithoutAGroup) {
  for (const std::optional<gid_t> gid : {std::optional<gid_t>{}, std::optional<gid_t>{4242}}) {
    if (gid && ::geteuid() != 0) continue;
    pid_t pid = 0;
    SpawnOptions options;
    options.gid = gid;
    // Without a group, ENOENT comes from posix_spawn's return. With a group, it comes through the
    // report pipe.
    EXPECT_EQ(spawn({"/nonexistent/kestrun-program"}, options, &pid), ENOENT);
  }
}

}  // namespace
}  // namespace kestrun::posix
