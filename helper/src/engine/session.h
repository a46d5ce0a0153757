#pragma once
// The one tunnel session: its record (shared by every thread, under one lock), starting the
// engine on a fresh configuration, the monitor thread that watches it, and stopping it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/process.h"
#include "kestrun/layout.h"
#include "kestrun/mutex.h"
#include "kestrun/timeouts.h"
#include "kestrun/wire.h"
#include "killswitch/killswitch.h"

namespace kestrun::helper {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct EnginePaths {
  std::string executable{layout::kEnginePath};
  std::string state_dir{layout::kStateDir};
  std::string config() const { return state_dir + "/" + std::string(layout::kEngineConfigName); }
  std::string log() const { return state_dir + "/" + std::string(layout::kEngineLogName); }
};

// The monitor stops an engine whose control interface has not answered within this. A connect
// waits a little longer, so that it answers with that failure rather than with its own time-out.
inline constexpr milliseconds kEngineComeUpLimit{10000};
static_assert(kEngineComeUpLimit < timeouts::kConnectWait);

// Every wait of the session; tests shrink them, the service uses these values.
struct Timings {
  // How long a connect request waits for its session to come up before answering "backend".
  milliseconds connect_wait{timeouts::kConnectWait};
  // How long the monitor gives a new engine's control interface to answer at all.
  milliseconds engine_come_up_limit{kEngineComeUpLimit};
  milliseconds stop_grace{timeouts::kEngineStopGrace};  // SIGTERM to SIGKILL
  milliseconds stop_poll{100};
  milliseconds wait_poll{100};
  milliseconds connecting_retry{200};
  milliseconds step_sleep{250};
  milliseconds poll_interval{1000};
  milliseconds probe_retry{1000};
  milliseconds probe_interval{20000};
  milliseconds route_wait{3000};  // an engine that came up, until its TUN routes are in
};

// The session's reach into the network and the random source.
struct SessionServices {
  std::function<std::optional<std::uint16_t>()> pick_control_port;
  std::function<std::optional<std::string>()> make_secret;
  std::function<std::optional<nlohmann::json>(std::uint16_t, const std::string&, std::string_view)>
      control_get;
  std::function<bool()> probe;
  std::function<std::uint64_t()> wall_ms;
  // The place's address for a host name, looked up by the helper before the engine starts, so
  // the engine never depends on a resolver that may need its own tunnel. Nothing keeps the name.
  // Left empty, the name goes to the engine.
  std::function<std::optional<std::string>(const std::string& host)> resolve_host;
  // The socket listening on 127.0.0.1:port belongs to that process. Left empty, any listener is.
  std::function<bool(std::uint16_t port, pid_t pid)> listener_is_engine;
  // Traffic to the outside would now enter the TUN interface. Left empty, it always would.
  std::function<bool()> tunnel_routed;
  // The kill switch's tables and record (killswitch/killswitch.h). Left empty, there is no block.
  KillSwitchOps kill_switch;
  // The group the engine runs under, which the armed table and the DNS redirect know it by.
  std::optional<gid_t> engine_gid;
  // The DNS redirect into the tunnel (killswitch/dns.h), from routes in to the engine's end.
  std::function<bool()> redirect_dns;
  std::function<bool()> release_dns;
  // The engine's process id, kept where a later start of the service finds it (engine/leftover.h).
  std::function<void(pid_t)> engine_started;
  std::function<void()> engine_stopped;
};
SessionServices real_services();

// The first address a host name has (IPv4 first), or nothing; an address is its own answer.
std::optional<std::string> resolve_host(const std::string& host);
// A free TCP port below 1024 on 127.0.0.1, where only root (the engine) may listen.
std::optional<std::uint16_t> pick_free_port();
// 32 lower-case hexadecimal characters from 16 bytes of the kernel's random source.
std::optional<std::string> random_secret();

struct SessionRecord {
  wire::TunnelState state = wire::TunnelState::kDown;
  std::uint64_t generation = 0;
  std::unique_ptr<EngineProcess> engine;
  std::optional<Clock::time_point> start;
  std::optional<std::uint64_t> connected_at;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> first_answer_ms;
  std::optional<Clock::time_point> last_probe;
  std::optional<std::string> error;
  std::uint64_t rx_bytes = 0;
  std::uint64_t tx_bytes = 0;
};

class Supervisor {
 public:
  Supervisor(EnginePaths paths = {}, Timings timings = {},
             SessionServices services = real_services());
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Nothing when the session came up, else the failure code "backend".
  std::optional<std::string_view> start_session(const wire::Tunnel& tunnel)
      EXCLUDES(change_mutex_, mutex_);
  void stop_session() EXCLUDES(change_mutex_, mutex_);
  // Stops the session and refuses every later start: the process is about to end. A kill switch
  // session's block stays for the next start.
  void shut_down() EXCLUDES(change_mutex_, mutex_);
  // The service starts: keeps or restores a recorded kill switch session's block, else removes
  // whatever an earlier run left.
  void resume() EXCLUDES(change_mutex_, mutex_);
  wire::Status snapshot() EXCLUDES(mutex_);

 private:
  struct Monitor;
  void stop_locked_change() REQUIRES(change_mutex_) EXCLUDES(mutex_);
  std::optional<std::string_view> prepare_and_spawn(const wire::Tunnel& tunnel,
                                                    std::uint64_t* generation)
      REQUIRES(change_mutex_) EXCLUDES(mutex_);
  std::optional<std::string_view> spawn_locked_change(const wire::Tunnel& tunnel,
                                                      std::uint64_t* generation)
      REQUIRES(change_mutex_) EXCLUDES(mutex_);
  void monitor(std::uint64_t generation, std::uint16_t port, const std::string& secret,
               Clock::time_point t_m, int exit_fd) EXCLUDES(change_mutex_, mutex_);
  bool monitor_up_step(std::uint64_t generation, std::uint16_t port, const std::string& secret,
                       Clock::time_point* next_poll, Clock::time_point* next_probe)
      EXCLUDES(mutex_);
  void handle_death_locked() REQUIRES(mutex_);
  void stop_dns_locked_change() REQUIRES(change_mutex_);
  void engine_ended(std::uint64_t generation) EXCLUDES(change_mutex_, mutex_);
  void come_up_failure(std::uint64_t generation) EXCLUDES(change_mutex_, mutex_);
  void routes_in(std::uint64_t generation) EXCLUDES(change_mutex_, mutex_);
  void reap_finished_monitors() REQUIRES(change_mutex_);

  const EnginePaths paths_;
  const Timings timings_;
  const SessionServices services_;

  // Serialises every change of engine (start, stop, the monitor's own stop) so that at most one
  // engine process exists at any moment. Taken before mutex_, never the other way round.
  Mutex change_mutex_ ACQUIRED_BEFORE(mutex_);
  Mutex mutex_;  // never held across a stop, a sleep or network I/O
  SessionRecord record_ GUARDED_BY(mutex_);

  SpawnThread spawner_;
  bool closed_ GUARDED_BY(change_mutex_) = false;
  KillSwitch kill_switch_ GUARDED_BY(change_mutex_);
  bool dns_redirected_ GUARDED_BY(change_mutex_) = false;
  std::vector<std::unique_ptr<Monitor>> monitors_ GUARDED_BY(change_mutex_);
};

}  // namespace kestrun::helper
