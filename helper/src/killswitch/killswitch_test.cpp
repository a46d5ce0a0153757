/*
 * Checks KillSwitch against a fake machine. Each request to hold, arm, release, save or forget is
 * logged as a string and compared, in order, with what the case expects, along with the table in
 * force and whether a session record remains. Most cases come from a parameter table: a setup step
 * brings the switch to a state, the log is cleared, and only the event under test is judged. One
 * separate test shares a single machine between two switches, so the record lasts across a stop
 * and a start.
 */
#include "killswitch/killswitch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrun::helper {
namespace {

using Table = KillSwitch::Table;

// Records every change the kill switch asks of the machine, in order.
struct Machine {
  // Each entry is the op's name, plus " lan" when allow-LAN is passed and, for arm, " connecting"
  // when the resolver exception is asked for; connect(true, true, false) logs "arm lan connecting"
  // then "save lan".
  std::vector<std::string> calls;
  // Empty means no record; a value is the recorded allow-LAN. It belongs to the machine, not to a
  // switch, so it carries over between switches built from one machine.
  std::optional<bool> record;
  // Read when ops() builds the fakes, so it must be set first; false leaves arm empty, which the
  // switch treats as having no armed table.
  bool can_arm = true;

  // Every fake captures this machine and reports success, so the machine must outlive the switch,
  // and failing ops are not exercised.
  KillSwitchOps ops() {
    KillSwitchOps o;
    o.hold = [this](bool lan) {
      calls.push_back(std::string("hold") + (lan ? " lan" : ""));
      return true;
    };
    if (can_arm) {
      o.arm = [this](bool lan, bool connecting) {
        calls.push_back(std::string("arm") + (lan ? " lan" : "") +
                        (connecting ? " connecting" : ""));
        return true;
      };
    }
    o.release = [this] {
      calls.push_back("release");
      return true;
    };
    o.save_record = [this](bool lan) {
      record = lan;
      calls.push_back(std::string("save") + (lan ? " lan" : ""));
      return true;
    };
    // Reading the record is not logged, so a start shows only what it changed.
    o.load_record = [this] { return record; };
    // Logs "forget" even when there is no record, as a plain tunnel's shutdown does.
    o.remove_record = [this] {
      record.reset();
      calls.push_back("forget");
    };
    return o;
  }
};

// Filled positionally in this order, so only the cases that need them give the last two fields.
struct Case {
  const char* name;
  std::function<void(KillSwitch&)> before;  // brings the kill switch to the state under test
  std::function<void(KillSwitch&)> event;
  std::vector<std::string> calls;  // what the event did, in order
  Table after;
  bool recorded;  // a kill switch session is recorded after the event
  bool can_arm = true;
  // The record that exists before the switch is built; only start reads it.
  std::optional<bool> record_at_start = std::nullopt;
};

// A kill switch tunnel fully up: armed without the resolver exception, with the session recorded
// under `lan`.
void ks_up(KillSwitch& k, bool lan = false) {
  k.connect(true, lan, false);
  k.routes_in();
}
// A plain tunnel fully up: neither call touches the machine, so the table stays none and nothing
// is recorded.
void plain_up(KillSwitch& k) {
  k.connect(false, true, false);
  k.routes_in();
}
void nothing(KillSwitch&) {}

class Events : public ::testing::TestWithParam<Case> {};

TEST_P(Events, MakeTheirChange) {
  const Case& c = GetParam();
  Machine m;
  // Set before m.ops() runs, since that is when the arm op is made or left out.
  m.can_arm = c.can_arm;
  m.record = c.record_at_start;
  KillSwitch k(m.ops());
  c.before(k);
  // Only the event's calls are compared; the setup's calls are dropped here.
  m.calls.clear();
  c.event(k);
  EXPECT_EQ(m.calls, c.calls);
  EXPECT_EQ(k.table(), c.after);
  EXPECT_EQ(m.record.has_value(), c.recorded);
}

// The last argument turns each case's name into its test name, so each name must be distinct and
// made of letters, digits and underscores. In the start-without-a-record case, start marks the
// table armed before releasing, so a release is asked for even though this switch never made a
// table.
INSTANTIATE_TEST_SUITE_P(KillSwitch, Events,
                         ::testing::Values(
                             // Connects.
                             Case{"ks_connect_arms_and_records",
                                  nothing,
                                  [](KillSwitch& k) { k.connect(true, true, false); },
                                  {"arm lan connecting", "save lan"},
                                  Table::kArmed,
                                  true},
                             Case{"plain_connect_changes_nothing",
                                  nothing,
                                  [](KillSwitch& k) { k.connect(false, true, false); },
                                  {},
                                  Table::kNone,
                                  false},
                             Case{"ks_over_ks_rearms",
                                  [](KillSwitch& k) { ks_up(k); },
                                  [](KillSwitch& k) { k.connect(true, false, true); },
                                  {"arm connecting", "save"},
                                  Table::kArmed,
                                  true},
                             Case{"plain_over_ks_holds_with_the_old_lan",
                                  [](KillSwitch& k) { ks_up(k, true); },
                                  [](KillSwitch& k) { k.connect(false, false, true); },
                                  {"hold lan"},
                                  Table::kHeld,
                                  true},
                             Case{"plain_over_plain_changes_nothing",
                                  plain_up,
                                  [](KillSwitch& k) { k.connect(false, true, true); },
                                  {},
                                  Table::kNone,
                                  false},
                             Case{"ks_connect_without_armed_table_holds_when_replacing",
                                  plain_up,
                                  [](KillSwitch& k) { k.connect(true, false, true); },
                                  {"hold", "save"},
                                  Table::kHeld,
                                  true,
                                  false},
                             Case{"ks_connect_without_armed_table_waits",
                                  nothing,
                                  [](KillSwitch& k) { k.connect(true, false, false); },
                                  {"save"},
                                  Table::kNone,
                                  true,
                                  false},
                             // The engine's fate.
                             Case{"spawn_failure_holds_the_armed",
                                  nothing,
                                  [](KillSwitch& k) {
                                    // connect arms with the exception and saves; spawn_failed then
                                    // finds an armed table and holds it, which gives three calls
                                    // and a held table.
                                    k.connect(true, false, false);
                                    k.spawn_failed();
                                  },
                                  {"arm connecting", "save", "hold"},
                                  Table::kHeld,
                                  true},
                             Case{"ks_engine_death_holds",
                                  [](KillSwitch& k) { ks_up(k); },
                                  [](KillSwitch& k) { k.engine_gone(); },
                                  {"hold"},
                                  Table::kHeld,
                                  true},
                             Case{"plain_engine_death_changes_nothing",
                                  plain_up,
                                  [](KillSwitch& k) { k.engine_gone(); },
                                  {},
                                  Table::kNone,
                                  false},
                             // Routes in.
                             Case{"ks_routes_in_drop_the_resolver_exception",
                                  [](KillSwitch& k) { k.connect(true, true, false); },
                                  [](KillSwitch& k) { k.routes_in(); },
                                  {"arm lan", "save lan"},
                                  Table::kArmed,
                                  true},
                             Case{"plain_routes_in_lift_the_hand_over_block",
                                  [](KillSwitch& k) {
                                    // A plain tunnel replaces a kill switch one: the old kill
                                    // switch makes connect hold, and the record stays. routes_in
                                    // then releases the held table, does not rearm because this
                                    // tunnel has no kill switch, and forgets the session.
                                    ks_up(k);
                                    k.connect(false, true, true);
                                  },
                                  [](KillSwitch& k) { k.routes_in(); },
                                  {"release", "forget"},
                                  Table::kNone,
                                  false},
                             Case{"ks_routes_in_after_a_death_rearm",
                                  [](KillSwitch& k) {
                                    // The death leaves a held table, and the reconnect arms over
                                    // it with the exception. routes_in therefore takes the armed
                                    // branch, dropping the exception ("arm") and saving again,
                                    // instead of releasing.
                                    ks_up(k);
                                    k.engine_gone();
                                    k.connect(true, false, false);
                                  },
                                  [](KillSwitch& k) { k.routes_in(); },
                                  {"arm", "save"},
                                  Table::kArmed,
                                  true},
                             // The user's disconnect.
                             Case{"disconnect_lifts_and_forgets",
                                  [](KillSwitch& k) { ks_up(k); },
                                  [](KillSwitch& k) { k.disconnect(); },
                                  {"release", "forget"},
                                  Table::kNone,
                                  false},
                             Case{"disconnect_lifts_a_held_block",
                                  [](KillSwitch& k) {
                                    // engine_gone holds, so disconnect's release acts on a held
                                    // table rather than an armed one.
                                    ks_up(k);
                                    k.engine_gone();
                                  },
                                  [](KillSwitch& k) { k.disconnect(); },
                                  {"release", "forget"},
                                  Table::kNone,
                                  false},
                             // The helper's own life.
                             Case{"shutdown_keeps_a_kill_switch_session_held",
                                  [](KillSwitch& k) { ks_up(k, true); },
                                  [](KillSwitch& k) { k.shutdown(); },
                                  {"hold lan"},
                                  Table::kHeld,
                                  true},
                             Case{"shutdown_after_a_death_keeps_the_held",
                                  [](KillSwitch& k) {
                                    // The block is already held, so shutdown keeps it and the
                                    // record without a single call.
                                    ks_up(k);
                                    k.engine_gone();
                                  },
                                  [](KillSwitch& k) { k.shutdown(); },
                                  {},
                                  Table::kHeld,
                                  true},
                             Case{"shutdown_of_a_plain_tunnel_leaves_nothing",
                                  plain_up,
                                  [](KillSwitch& k) { k.shutdown(); },
                                  {"forget"},
                                  Table::kNone,
                                  false},
                             Case{"start_with_a_record_holds_it",
                                  nothing,
                                  [](KillSwitch& k) { k.start(); },
                                  {"hold lan"},
                                  Table::kHeld,
                                  true,
                                  true,
                                  true},
                             Case{"start_without_a_record_removes_a_stale_table",
                                  nothing,
                                  [](KillSwitch& k) { k.start(); },
                                  {"release", "forget"},
                                  Table::kNone,
                                  false},
                             Case{"reconnect_after_a_restart_lifts_at_routes_in",
                                  [](KillSwitch& k) {
                                    // start holds under the recorded allow-LAN, and the plain
                                    // connect neither arms nor holds. routes_in then finds the
                                    // held table, releases it and forgets the session.
                                    k.start();
                                    k.connect(false, false, false);
                                  },
                                  [](KillSwitch& k) { k.routes_in(); },
                                  {"release", "forget"},
                                  Table::kNone,
                                  false,
                                  true,
                                  true},
                             Case{"uninstall_leaves_nothing",
                                  [](KillSwitch& k) { ks_up(k); },
                                  [](KillSwitch& k) { k.uninstall(); },
                                  {"release", "forget"},
                                  Table::kNone,
                                  false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The restart case needs a record from before the start; the table above starts each case with the
// machine's record as given, so this one sets it itself.
TEST(KillSwitchLife, SessionSurvivesStopAndStart) {
  // One machine, so its record is what lasts across the two switches.
  Machine m;
  {
    KillSwitch first(m.ops());
    ks_up(first, true);
    // The session is armed, so shutdown turns it into "hold lan" and keeps the record.
    first.shutdown();
  }
  ASSERT_EQ(m.record, true);
  m.calls.clear();
  KillSwitch second(m.ops());
  // start reads allow-LAN true back and holds at once.
  second.start();
  EXPECT_EQ(m.calls, std::vector<std::string>{"hold lan"});
  EXPECT_EQ(second.table(), Table::kHeld);
  // Arming replaces the held table; routes_in then drops the resolver exception and leaves it
  // armed.
  second.connect(true, true, false);
  second.routes_in();
  EXPECT_EQ(second.table(), Table::kArmed);
  // The user's disconnect ends both the table and the record.
  second.disconnect();
  EXPECT_EQ(second.table(), Table::kNone);
  EXPECT_FALSE(m.record.has_value());
}

}  // namespace
}  // namespace kestrun::helper
