/*
 * Tests the line framing. LineReader turns a stream socket's bytes into lines and reports how each
 * read ended: a line, closed, cut, too long, not UTF-8 or a read error with its errno. valid_utf8
 * accepts or refuses byte sequences, and write_all returns EPIPE for a closed peer. Each test uses
 * a connected Unix socket pair, and a separate thread writes so that the reader's blocking reads
 * overlap with the writes.
 */
#include "kestrun/framing.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace kestrun::framing {
namespace {

// A connected pair: the test writes on `peer`, the reader reads `fd`.
struct Pair {
  // Both ends are -1 until socketpair fills them. close_peer sets peer back to -1 so the
  // destructor does not close it a second time.
  int fd = -1, peer = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fd = fds[0];
    peer = fds[1];
  }
  ~Pair() {
    ::close(fd);
    if (peer >= 0) ::close(peer);
  }
  void send(std::string_view data) {
    // Written from a thread so lines larger than the socket buffer cannot block the test.
    std::thread([p = peer, d = std::string(data)] { ASSERT_EQ(write_all(p, d), 0); }).join();
  }
  void close_peer() {
    ::close(peer);
    peer = -1;
  }
};

// Writes all of the input from a thread and then closes the peer, so the reader sees end of stream
// after the last byte. It collects results up to and including the first one whose status is not
// kLine.
std::vector<LineResult> read_all(std::string_view input) {
  Pair pair;
  std::thread writer([&] {
    EXPECT_EQ(write_all(pair.peer, input), 0);
    // Closing the peer lets read_line end with kClosed or kCut instead of waiting for more bytes.
    pair.close_peer();
  });
  LineReader reader(pair.fd);
  std::vector<LineResult> results;
  while (true) {
    results.push_back(reader.read_line());
    if (results.back().status != LineStatus::kLine) break;
  }
  writer.join();
  return results;
}

TEST(LineReader, SplitsLinesAndDropsOneCarriageReturn) {
  // Trace: "a\r\r\n" loses only the final \r and gives "a\r". The lone "\n" gives an empty line,
  // and end of stream then gives kClosed, for five results.
  auto r = read_all("{\"cmd\":\"hello\"}\n{\"cmd\":\"status\"}\r\na\r\r\n\n");
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].line, "{\"cmd\":\"hello\"}");
  EXPECT_EQ(r[1].line, "{\"cmd\":\"status\"}");
  EXPECT_EQ(r[2].line, "a\r");
  EXPECT_EQ(r[3].line, "");
  EXPECT_EQ(r[4].status, LineStatus::kClosed);
}

TEST(LineReader, LengthLimitCountsTheNewline) {
  // kMaxLine - 1 bytes plus the newline is exactly kMaxLine, which is accepted. kMaxLine bytes
  // plus the newline is one byte over.
  const std::string fits(kMaxLine - 1, 'x');
  auto ok = read_all(fits + "\n" + "next\n");
  ASSERT_EQ(ok.size(), 3u);
  EXPECT_EQ(ok[0].status, LineStatus::kLine);
  EXPECT_EQ(ok[0].line.size(), kMaxLine - 1);
  EXPECT_EQ(ok[1].line, "next");

  auto over = read_all(std::string(kMaxLine, 'x') + "\n");
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].status, LineStatus::kTooLong);

  // With no newline anywhere in 3 * kMaxLine bytes, the reader must stop with kTooLong rather than
  // keep buffering.
  auto endless = read_all(std::string(3 * kMaxLine, 'x'));
  EXPECT_EQ(endless.back().status, LineStatus::kTooLong);
}

TEST(LineReader, CutAndNotUtf8) {
  // The data ends partway into a second line, so the second result is kCut, not kClosed.
  auto cut = read_all("{\"cmd\":\"hello\"}\n{\"cmd\"");
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].status, LineStatus::kCut);
  EXPECT_EQ(read_all("\xff\n")[0].status, LineStatus::kNotUtf8);
  EXPECT_EQ(read_all("")[0].status, LineStatus::kClosed);
}

TEST(LineReader, WaitsForTheRestOfALine) {
  Pair pair;
  LineReader reader(pair.fd);
  std::thread writer([&] {
    // Sending one byte at a time makes read_line gather many short reads into one line.
    for (char c : std::string("slow line\n")) pair.send(std::string(1, c));
  });
  auto r = reader.read_line();
  writer.join();
  EXPECT_EQ(r.status, LineStatus::kLine);
  EXPECT_EQ(r.line, "slow line");
}

TEST(LineReader, LimitBoundsTheWholeLineNotEachRead) {
  using namespace std::chrono_literals;
  Pair pair;
  LineReader reader(pair.fd);
  pair.send("{\"cmd\":\"status\"}\n{\"cmd\"");
  auto first = reader.read_line(200ms);
  EXPECT_EQ(first.status, LineStatus::kLine);
  EXPECT_EQ(first.line, "{\"cmd\":\"status\"}");
  // The rest trickles in a byte every 50 ms: each read is quick, the line is not.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 40 && !stop; ++i) {
      pair.send(" ");
      std::this_thread::sleep_for(50ms);
    }
  });
  // The 300 ms limit covers the whole line while a byte still arrives every 50 ms, so the result
  // is kReadError with ETIMEDOUT. stop then ends the writer early.
  auto slow = reader.read_line(300ms);
  stop = true;
  writer.join();
  EXPECT_EQ(slow.status, LineStatus::kReadError);
  EXPECT_EQ(slow.error_number, ETIMEDOUT);
}

TEST(ValidUtf8, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"plain", true},
      {"é東😀", true},
      {"\xc3", false},              // cut
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xe2\x82", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(valid_utf8(text), expected) << text;
}

TEST(WriteAll, ClosedPeerIsAnErrorNotASignal) {
  Pair pair;
  pair.close_peer();
  // The closed peer comes back as EPIPE, and the process is not ended by SIGPIPE.
  EXPECT_EQ(write_all(pair.fd, "x\n"), EPIPE);
}

}  // namespace
}  // namespace kestrun::framing
