/*
 * Runs StatusPoller against a fake helper that hands out one queued answer per call and records
 * every emitted state and enable flag. The tests check that repeated states are not emitted, that
 * the first cycle always emits, and that a refused call or an answer with no status reads as
 * "down".
 */
#include "helper_client/poller.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace kestrun::desktop {
namespace {

// Each entry is one helper answer: a state, or nullopt for "no helper".
struct Script {
  std::deque<std::optional<wire::TunnelState>> answers;
  std::vector<std::string> emitted;
  std::vector<bool> enabled;
  StatusPoller poller() {
    return StatusPoller(
        [this](const wire::Request&) -> Result<wire::Response> {
          // Each cycle pops exactly one answer, so the tests run no more cycles than answers are
          // queued.
          auto next = answers.front();
          answers.pop_front();
          // A nullopt entry becomes a failed call, which helper_status turns into nullopt and the
          // poller reads as "down".
          if (!next) return Result<wire::Response>::error("Connection refused");
          wire::Status s;
          s.state = *next;
          return wire::Response{true, std::nullopt, s};
        },
        [this](const std::string& s) { emitted.push_back(s); },
        [this](bool e) { enabled.push_back(e); });
  }
};

using S = wire::TunnelState;

TEST(StatusPoller, EmitsOnChangesOnly) {
  Script script;
  // The trace is: two refusals give one "down", kDown repeats it silently, two kConnecting give
  // one "connecting", two kUp give one "up", then "disconnecting", and the final refusal gives
  // "down" again.
  script.answers = {std::nullopt, std::nullopt, S::kDown,          S::kConnecting, S::kConnecting,
                    S::kUp,       S::kUp,       S::kDisconnecting, std::nullopt};
  auto poller = script.poller();
  while (!script.answers.empty()) poller.cycle();
  EXPECT_EQ(script.emitted,
            (std::vector<std::string>{"down", "connecting", "up", "disconnecting", "down"}));
  // One flag is recorded per emit, and it is false only for "down".
  EXPECT_EQ(script.enabled, (std::vector<bool>{false, true, true, true, false}));
}

TEST(StatusPoller, FirstCycleAlwaysEmits) {
  Script script;
  script.answers = {S::kUp};
  auto poller = script.poller();
  EXPECT_EQ(poller.cycle(), std::optional<std::string>("up"));
  EXPECT_EQ(script.enabled, std::vector<bool>{true});
}

TEST(StatusPoller, AnAnswerWithoutStatusCountsAsDown) {
  Script script;
  auto poller = StatusPoller(
      [](const wire::Request&) -> Result<wire::Response> {
        // This is a refusal with no status, so both cycles read as "down" and the second is a
        // silent repeat.
        return wire::Response{false, "request", std::nullopt};
      },
      [&](const std::string& s) { script.emitted.push_back(s); }, [](bool) {});
  poller.cycle();
  poller.cycle();
  EXPECT_EQ(script.emitted, std::vector<std::string>{"down"});
}

}  // namespace
}  // namespace kestrun::desktop
