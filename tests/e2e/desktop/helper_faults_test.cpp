// The real shell with a helper that is missing, hung or talking nonsense: every tunnel command
// still answers, with its neutral value, and the window keeps turning meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace kestrun::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

enum class Fault { kAbsent, kHung, kGarbage };

struct FaultCase {
  const char* name;
  Fault fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

long long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The longest main-loop gap the shell reported for the seconds that ended within [from, to].
long long longest_gap(const fs::path& file, long long from, long long to) {
  std::ifstream in(file);
  long long at = 0, gap = 0, longest = -1;
  while (in >> at >> gap)
    if (at >= from && at <= to && gap > longest) longest = gap;
  return longest;
}

// The tunnel commands and one that needs no helper, all at once; each result with the
// milliseconds it took.
const char* kAllAtOnce = R"JS(
const done = arguments[arguments.length - 1];
const tunnel = {engine: {engine: "hysteria2", server: "fr.kestrun.test", port: 443, password: "pw",
  sni: "fr.kestrun.test"}, allow_lan: false, kill_switch: true};
const began = performance.now();
const call = (command, args) => window.kestrunShell.invoke(command, args).then(
  v => ({ok: v === undefined ? null : v}),
  e => ({error: String(e && e.message !== undefined ? e.message : e)})
).then(r => Object.assign(r, {ms: Math.round(performance.now() - began)}));
Promise.all([call("tunnel_state", {}), call("tunnel_stats", {}), call("tunnel_connect", {tunnel}),
  call("tunnel_disconnect", {}), call("device_name", {})]).then(done);
)JS";

class HelperFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    if (std::getenv("KESTRUN_SANDBOX") == nullptr) GTEST_SKIP() << "runs inside tests/e2e/sandbox";
  }
};

TEST_P(HelperFault, CommandsAnswerNeutrallyAndTheWindowKeepsTurning) {
  Desktop desktop;
  std::unique_ptr<FakeHelper> helper;
  if (GetParam().fault == Fault::kHung)
    helper = std::make_unique<FakeHelper>("/var/run/kestrun-helper.sock", FakeHelper::Mode::kHung);
  if (GetParam().fault == Fault::kGarbage)
    helper =
        std::make_unique<FakeHelper>("/var/run/kestrun-helper.sock", FakeHelper::Mode::kGarbage);
  if (!helper) ::unlink("/var/run/kestrun-helper.sock");
  const fs::path gaps = fs::temp_directory_path() / ("kestrun-gaps-" + std::to_string(::getpid()));
  fs::remove(gaps);
  ::setenv("KESTRUN_LOOP_GAPS", gaps.c_str(), 1);
  Driver d(bin_dir() / "kestrun-desktop");
  ::unsetenv("KESTRUN_LOOP_GAPS");

  // The page leaves its splash for the first screen while the helper is still being asked.
  EXPECT_TRUE(wait_until([&] { return !d.find(control("Skip")).empty(); }, 15s)) << d.text();

  const long long began = monotonic_ms();
  const json got = d.run_async(kAllAtOnce);
  const long long ended = monotonic_ms();
  ASSERT_TRUE(got.is_array() && got.size() == 5) << got.dump();
  EXPECT_EQ(got[0]["ok"], "down") << got[0].dump();
  EXPECT_EQ(
      got[1]["ok"],
      json(
          {{"rxBytes", 0}, {"txBytes", 0}, {"handshakeAgeSec", nullptr}, {"connectedAt", nullptr}}))
      << got[1].dump();
  EXPECT_EQ(got[2]["error"], "backend") << got[2].dump();
  EXPECT_TRUE(got[3].contains("ok") && got[3]["ok"].is_null()) << got[3].dump();
  ASSERT_TRUE(got[4].contains("ok")) << got[4].dump();
  if (GetParam().fault == Fault::kHung) {
    // A command that needs no helper is not held up behind those waiting for it.
    for (int i = 0; i < 4; ++i) EXPECT_LT(got[4]["ms"], got[i]["ms"]) << got.dump();
  }
  // The page is still there to talk to.
  EXPECT_EQ(d.run("return 6 * 7;"), 42);

  std::this_thread::sleep_for(1100ms);  // the last second's line
  const long long gap = longest_gap(gaps, began, monotonic_ms());
  ASSERT_GE(gap, 0) << "the shell reported no main loop gaps";
  // A main loop that waited for the helper would stop for its whole time-out (20 s).
  EXPECT_LT(gap, 5000);
  std::printf("[ %s ] commands answered in %lld ms; longest main loop stall meanwhile %lld ms\n",
              GetParam().name, ended - began, gap);
  fs::remove(gaps);
  helper.reset();  // the shell's exit disconnect then fails at once instead of waiting
}

INSTANTIATE_TEST_SUITE_P(Faults, HelperFault,
                         ::testing::Values(FaultCase{"absent", Fault::kAbsent},
                                           FaultCase{"hung", Fault::kHung},
                                           FaultCase{"garbage", Fault::kGarbage}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrun::e2e
