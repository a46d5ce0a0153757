#include "killswitch/killswitch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kestrun/framing.h"
#include "kestrun/layout.h"
#include "kestrun/posix/replace_file.h"
#include "killswitch/block.h"
#include "log.h"

namespace kestrun::helper {
namespace {

std::string record_path() { return std::string(layout::kRuntimeDir) + "/killswitch"; }

}  // namespace

KillSwitchOps real_kill_switch_ops() {
  KillSwitchOps ops;
  ops.hold = hold_block;
  ops.release = release_block;
  if (const auto gid = engine_group()) {
    ops.arm = [gid = *gid](bool allow_lan, bool connecting) {
      ArmedRules rules{gid, std::nullopt};
      if (connecting) rules.resolver_uid = resolver_account();
      return arm_block(allow_lan, rules);
    };
  }
  ops.save_record = [](bool allow_lan) {
    const std::string dir(layout::kRuntimeDir);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const bool saved = posix::replace_file(
                           record_path(), allow_lan ? "allow_lan=1\n" : "allow_lan=0\n", 0600) == 0;
    if (!saved) log_line("kill switch record: could not write " + record_path());
    return saved;
  };
  ops.load_record = []() -> std::optional<bool> {
    FILE* f = std::fopen(record_path().c_str(), "re");
    if (!f) return std::nullopt;
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    (void)std::fclose(f);
    if (!read) return false;
    return std::string(line) == "allow_lan=1\n";
  };
  ops.remove_record = [] { ::unlink(record_path().c_str()); };
  return ops;
}

void KillSwitch::hold() {
  if (ops_.hold && ops_.hold(allow_lan_)) table_ = Table::kHeld;
}

void KillSwitch::release() {
  if (table_ == Table::kNone) return;
  if (!ops_.release || ops_.release()) table_ = Table::kNone;
}

void KillSwitch::remember() {
  session_ = true;
  if (ops_.save_record) ops_.save_record(allow_lan_);
}

void KillSwitch::forget() {
  session_ = false;
  if (ops_.remove_record) ops_.remove_record();
}

void KillSwitch::connect(bool kill_switch, bool allow_lan, bool replacing) {
  const bool armed = kill_switch && ops_.arm && ops_.arm(allow_lan, true);
  if (armed) {
    table_ = Table::kArmed;
    connecting_ = true;
  }
  // A tunnel replaced by a connect ends without a disconnect: with the kill switch in the old
  // tunnel or the new one, it is held across the hand-over, so nothing leaves between the two
  // engines. An armed table left with no engine under it is held too.
  if (armed || (replacing && kill_switch)) {
    kill_switch_ = true;
    allow_lan_ = allow_lan;
  }
  if (!armed && (replacing || table_ == Table::kArmed) && kill_switch_) hold();
  kill_switch_ = kill_switch;
  allow_lan_ = allow_lan;
  if (kill_switch) remember();
}

void KillSwitch::spawn_failed() {
  // A kill switch tunnel whose engine never started keeps the held block, as one that never came
  // up does; never an armed table with nothing under it.
  if (table_ == Table::kArmed) hold();
}

void KillSwitch::engine_gone() {
  if (kill_switch_) hold();
}

void KillSwitch::routes_in() {
  if (table_ == Table::kHeld) {
    // The new tunnel carries everything: the block of the hand-over (or of the run before a
    // restart) lifts. A kill switch tunnel gets its armed table back, where there is one.
    release();
    if (kill_switch_ && ops_.arm && ops_.arm(allow_lan_, false)) {
      table_ = Table::kArmed;
      connecting_ = false;
    }
  } else if (table_ == Table::kArmed && connecting_) {
    // Up: the resolver's lookups now go through the tunnel like everyone's.
    if (ops_.arm(allow_lan_, false)) connecting_ = false;
  }
  if (kill_switch_) {
    remember();
  } else if (session_) {
    forget();
  }
}

void KillSwitch::disconnect() {
  release();
  forget();
  kill_switch_ = false;
}

void KillSwitch::shutdown() {
  if (session_ && table_ != Table::kNone) {
    // The engine ends with this process: the held table stays until the next start.
    if (table_ == Table::kArmed) hold();
    return;
  }
  release();
  forget();
}

void KillSwitch::start() {
  const auto recorded = ops_.load_record ? ops_.load_record() : std::nullopt;
  if (recorded) {
    kill_switch_ = true;
    allow_lan_ = *recorded;
    session_ = true;
    hold();
    if (table_ == Table::kHeld) return;
  }
  // Whatever an earlier run left goes, with no session to keep it.
  table_ = Table::kArmed;
  release();
  forget();
  kill_switch_ = false;
}

void KillSwitch::uninstall() {
  table_ = Table::kArmed;
  release();
  forget();
  kill_switch_ = false;
}

}  // namespace kestrun::helper
