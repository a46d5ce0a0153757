#pragma once
// The kill switch: which of its tables is in force (none, armed, held), changed by one call per
// event of the helper's life, and the record under the runtime folder that keeps a kill switch
// session blocked across the helper's own stop, crash and start. Not thread-safe: the session
// calls it under its change lock.

#include <functional>
#include <optional>

namespace kestrun::helper {

// What the kill switch does to the machine; tests give fakes.
struct KillSwitchOps {
  // The held table (only loopback, and the LAN with allow-LAN); true on success.
  std::function<bool(bool allow_lan)> hold;
  // The armed table; `connecting` also lets the system resolver's lookups out, which the engine's
  // own name lookups need until its tunnel carries traffic. Empty: no armed table here.
  std::function<bool(bool allow_lan, bool connecting)> arm;
  std::function<bool()> release;
  // The record of a kill switch session and its allow-LAN; `load_record` reads it back.
  std::function<bool(bool allow_lan)> save_record;
  std::function<std::optional<bool>()> load_record;
  std::function<void()> remove_record;
};
KillSwitchOps real_kill_switch_ops();

class KillSwitch {
 public:
  enum class Table { kNone, kArmed, kHeld };

  explicit KillSwitch(KillSwitchOps ops) : ops_(std::move(ops)) {}

  // A connect, before its engine starts (and before the engine it replaces stops).
  void connect(bool kill_switch, bool allow_lan, bool replacing);
  // That connect's engine never started.
  void spawn_failed();
  // The engine ended without a disconnect: it died, or never came up.
  void engine_gone();
  // The new engine's routes are in: it carries the tunnel.
  void routes_in();
  // The user's disconnect.
  void disconnect();
  // The process is ending: a kill switch session keeps the held table; anything else goes.
  void shutdown();
  // The service starts: a recorded kill switch session is held until the user reconnects or
  // disconnects; otherwise a table left by an earlier run is removed.
  void start();
  // The product is being removed: nothing stays.
  void uninstall();

  Table table() const { return table_; }
  bool session() const { return session_; }
  // The table to lift once the routes are in (a held one).
  bool lift_pending() const { return table_ == Table::kHeld; }

 private:
  void hold();
  void release();
  // The record of the kill switch session: written while one is in force, gone with it.
  void remember();
  void forget();

  KillSwitchOps ops_;
  Table table_ = Table::kNone;
  bool connecting_ = false;  // the armed table carries the resolver's exception
  // The running (or last) tunnel's kill switch and allow-LAN.
  bool kill_switch_ = false;
  bool allow_lan_ = false;
  // A kill switch session is in force: its block outlives this process until the user's choice.
  bool session_ = false;
};

}  // namespace kestrun::helper
