#include "engine/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/control_client.h"
#include "engine/leftover.h"
#include "engine/probe.h"
#include "engine/tcp.h"
#include "kestrun/posix/replace_file.h"
#include "killswitch/block.h"
#include "killswitch/dns.h"
#include "log.h"
#include "singbox/config.h"

namespace kestrun::helper {
namespace {

std::uint64_t elapsed_ms(Clock::time_point since, Clock::time_point now) {
  if (now <= since) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(now - since).count());
}

std::uint64_t system_wall_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool make_state_dir(const std::string& dir) {
  // Every directory made on the way is private; one that already exists is left as it is.
  std::string path;
  for (const auto& part : std::filesystem::path(dir)) {
    path = (std::filesystem::path(path) / part).string();
    if (part == "/" || part.empty()) continue;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return ::chmod(dir.c_str(), 0700) == 0;
}

// Sleeps for `duration`, waking early when the engine ends (its process descriptor turns
// readable): the kill switch's block then follows the death at once.
void rest(int exit_fd, milliseconds duration) {
  if (exit_fd < 0) {
    std::this_thread::sleep_for(duration);
    return;
  }
  pollfd p{exit_fd, POLLIN, 0};
  (void)::poll(&p, 1, static_cast<int>(duration.count()));
}

}  // namespace

std::optional<std::uint16_t> pick_free_port() {
  // Below 1024 on loopback only root may listen, and the engine runs as root: no other user can
  // take the port between this check and the engine's bind. The start is random so that two
  // helpers' engines (tests) rarely meet.
  constexpr std::uint16_t kFirst = 600, kCount = 200;  // the helper's own source ports are above
  std::uint16_t offset = 0;
  if (::getrandom(&offset, sizeof offset, GRND_NONBLOCK) != sizeof offset) offset = 0;
  for (std::uint16_t i = 0; i < kCount; ++i) {
    const std::uint16_t port = kFirst + static_cast<std::uint16_t>((offset + i) % kCount);
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    const int on = 1;
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return port;
  }
  return std::nullopt;
}

std::optional<std::string> resolve_host(const std::string& host) {
  in6_addr any{};
  if (::inet_pton(AF_INET, host.c_str(), &any) == 1 ||
      ::inet_pton(AF_INET6, host.c_str(), &any) == 1)
    return host;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<std::string> v4, v6;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET && !v4) {
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text,
                  sizeof text);
      v4 = text;
    } else if (a->ai_family == AF_INET6 && !v6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                  sizeof text);
      v6 = text;
    }
  }
  ::freeaddrinfo(found);
  return v4 ? v4 : v6;
}

std::optional<std::string> random_secret() {
  unsigned char bytes[16];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);  // blocks until seeded
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    have += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    secret += kHex[b >> 4];
    secret += kHex[b & 0xf];
  }
  return secret;
}

SessionServices real_services() {
  SessionServices services{
      pick_free_port,
      random_secret,
      [](std::uint16_t port, const std::string& secret, std::string_view path) {
        return control_get(port, secret, path);
      },
      [] { return probe(); },
      system_wall_ms,
      resolve_host,
      {},
      tunnel_routed,
      real_kill_switch_ops(),
      engine_group(),
      {},
      {},
      record_engine,
      forget_engine,
  };
  services.listener_is_engine = [gid = services.engine_gid](std::uint16_t port, pid_t pid) {
    return listener_is_engine(port, pid, gid);
  };
  if (services.engine_gid) {
    services.redirect_dns = [gid = *services.engine_gid] { return redirect_dns(gid); };
    services.release_dns = release_dns;
  }
  return services;
}

struct Supervisor::Monitor {
  std::thread thread;
  std::atomic<bool> done{false};
};

Supervisor::Supervisor(EnginePaths paths, Timings timings, SessionServices services)
    : paths_(std::move(paths)),
      timings_(timings),
      services_(std::move(services)),
      kill_switch_(services_.kill_switch) {}

Supervisor::~Supervisor() {
  shut_down();
  for (auto& m : monitors_) m->thread.join();
}

wire::Status Supervisor::snapshot() {
  MutexLock lock(mutex_);
  wire::Status s;
  s.state = record_.state;
  s.rx_bytes = record_.rx_bytes;
  s.tx_bytes = record_.tx_bytes;
  if (record_.last_probe)
    s.handshake_age_sec = elapsed_ms(*record_.last_probe, Clock::now()) / 1000;
  s.connected_at = record_.connected_at;
  s.error = record_.error;
  s.start_ms = record_.start_ms;
  s.first_answer_ms = record_.first_answer_ms;
  return s;
}

void Supervisor::stop_session() {
  MutexLock change(change_mutex_);
  stop_locked_change();
  kill_switch_.disconnect();
}

void Supervisor::shut_down() {
  MutexLock change(change_mutex_);
  closed_ = true;
  stop_locked_change();
  kill_switch_.shutdown();
}

void Supervisor::resume() {
  MutexLock change(change_mutex_);
  kill_switch_.start();
  // A redirect left by a run that crashed would send every lookup to a tunnel that is not there.
  if (services_.release_dns) services_.release_dns();
}

void Supervisor::stop_dns_locked_change() {
  if (!dns_redirected_) return;
  if (!services_.release_dns || services_.release_dns()) dns_redirected_ = false;
}

// The engine answers its control interface before its TUN routes are in: the hand-over's block
// stays, and lookups are not sent into the TUN, until they are (or until route_wait has passed).
void Supervisor::routes_in(std::uint64_t generation) {
  const auto deadline = Clock::now() + timings_.route_wait;
  while (services_.tunnel_routed && !services_.tunnel_routed() && Clock::now() < deadline) {
    {
      MutexLock lock(mutex_);
      if (record_.generation != generation) return;
    }
    std::this_thread::sleep_for(timings_.wait_poll);
  }
  MutexLock change(change_mutex_);
  {
    MutexLock lock(mutex_);
    if (record_.generation != generation || record_.state != wire::TunnelState::kUp) return;
  }
  kill_switch_.routes_in();
  // Only into a TUN that is there: without one the redirect would send lookups nowhere.
  const bool routed = !services_.tunnel_routed || services_.tunnel_routed();
  if (routed && !dns_redirected_ && services_.redirect_dns && services_.redirect_dns())
    dns_redirected_ = true;
}

void Supervisor::stop_locked_change() {
  stop_dns_locked_change();
  std::unique_ptr<EngineProcess> engine;
  {
    MutexLock lock(mutex_);
    ++record_.generation;
    if (record_.engine) {
      record_.state = wire::TunnelState::kDisconnecting;
      engine = std::move(record_.engine);
    }
  }
  if (engine) {
    engine->stop(timings_.stop_grace, timings_.stop_poll);
    if (services_.engine_stopped) services_.engine_stopped();
  }
  MutexLock lock(mutex_);
  record_.state = wire::TunnelState::kDown;
  record_.connected_at.reset();
  record_.last_probe.reset();
  record_.rx_bytes = 0;
  record_.tx_bytes = 0;
  record_.error.reset();
}

std::optional<std::string_view> Supervisor::start_session(const wire::Tunnel& tunnel) {
  std::uint64_t generation = 0;
  {
    MutexLock change(change_mutex_);
    if (auto failure = prepare_and_spawn(tunnel, &generation)) return failure;
  }
  // The wait holds no lock of ours: a disconnect or a newer connect may take over meanwhile.
  const auto deadline = Clock::now() + timings_.connect_wait;
  while (true) {
    if (Clock::now() >= deadline) return wire::kErrorBackend;
    wire::TunnelState state;
    {
      MutexLock lock(mutex_);
      state = record_.state;
    }
    if (state == wire::TunnelState::kUp) return std::nullopt;
    if (state == wire::TunnelState::kDown) return wire::kErrorBackend;
    std::this_thread::sleep_for(timings_.wait_poll);
  }
}

std::optional<std::string_view> Supervisor::prepare_and_spawn(const wire::Tunnel& tunnel,
                                                              std::uint64_t* generation) {
  // After the shutdown nothing starts, and no table is armed to outlive the process.
  if (closed_) return wire::kErrorBackend;
  bool replacing = false;
  {
    MutexLock lock(mutex_);
    replacing = record_.engine != nullptr;
  }
  // Looked up now, while the running tunnel (if any) still carries lookups and before a new block
  // could stop them: an engine given a name would ask a resolver that, behind a local stub, may
  // need the very tunnel it is starting. A name that does not resolve goes to the engine as is.
  wire::Tunnel resolved = tunnel;
  if (services_.resolve_host) {
    std::visit(
        [&](auto& engine) {
          if (auto address = services_.resolve_host(engine.server)) engine.server = *address;
        },
        resolved.engine);
  }
  kill_switch_.connect(tunnel.kill_switch, tunnel.allow_lan, replacing);
  stop_locked_change();
  reap_finished_monitors();
  const auto failure = spawn_locked_change(resolved, generation);
  if (failure) kill_switch_.spawn_failed();
  return failure;
}

std::optional<std::string_view> Supervisor::spawn_locked_change(const wire::Tunnel& tunnel,
                                                                std::uint64_t* generation) {
  const auto t0 = Clock::now();
  const auto port = services_.pick_control_port();
  if (!port) return wire::kErrorBackend;
  const auto secret = services_.make_secret();
  if (!secret) return wire::kErrorBackend;
  const std::string config = render_config(build_config(tunnel, *port, *secret));
  if (!make_state_dir(paths_.state_dir)) return wire::kErrorBackend;
  if (posix::replace_file(paths_.config(), config, 0600) != 0) return wire::kErrorBackend;
  Fd log(::open(paths_.log().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!log) return wire::kErrorBackend;
  Fd log_copy(::fcntl(log.get(), F_DUPFD_CLOEXEC, 0));
  if (!log_copy) return wire::kErrorBackend;

  int error = 0;
  std::unique_ptr<EngineProcess> engine;
  spawner_.run([&] {
    engine = EngineProcess::spawn({paths_.executable, "run", "-c", paths_.config(), "-D",
                                   paths_.state_dir, "--disable-color"},
                                  log.get(), log_copy.get(), services_.engine_gid, &error);
  });
  if (!engine) {
    log_line("sing-box did not start: " + std::string(std::strerror(error)));
    return wire::kErrorBackend;
  }
  if (services_.engine_started) services_.engine_started(engine->pid());
  const int engine_pidfd = engine->pidfd();
  {
    MutexLock lock(mutex_);
    *generation = ++record_.generation;
    record_.state = wire::TunnelState::kConnecting;
    record_.engine = std::move(engine);
    record_.connected_at.reset();
    record_.last_probe.reset();
    record_.rx_bytes = 0;
    record_.tx_bytes = 0;
    record_.error.reset();
    record_.start = t0;
    record_.start_ms.reset();
    record_.first_answer_ms.reset();
  }
  auto monitor = std::make_unique<Monitor>();
  Monitor* raw = monitor.get();
  const std::uint64_t gen = *generation;
  // The monitor's own copy of the process descriptor: the engine may be released under it.
  auto exit_fd =
      std::make_shared<Fd>(engine_pidfd >= 0 ? ::fcntl(engine_pidfd, F_DUPFD_CLOEXEC, 0) : -1);
  try {
    raw->thread = std::thread([this, raw, gen, p = *port, s = *secret, exit_fd] {
      this->monitor(gen, p, s, Clock::now(), exit_fd->get());
      raw->done = true;
    });
  } catch (const std::system_error& e) {
    // An engine nobody watches must not stay: stop it and report the start as failed.
    log_line(std::string("monitor thread: ") + e.what());
    stop_locked_change();
    return wire::kErrorBackend;
  }
  monitors_.push_back(std::move(monitor));
  return std::nullopt;
}

void Supervisor::reap_finished_monitors() {
  std::erase_if(monitors_, [](const std::unique_ptr<Monitor>& m) {
    if (!m->done) return false;
    m->thread.join();
    return true;
  });
}

void Supervisor::handle_death_locked() {
  log_line("sing-box stopped (see " + paths_.log() + ")");
  record_.engine.reset();
  record_.state = wire::TunnelState::kDown;
  record_.connected_at.reset();
  record_.last_probe.reset();
  record_.error = std::string(wire::kErrorBackend);
}

void Supervisor::engine_ended(std::uint64_t generation) {
  MutexLock change(change_mutex_);
  {
    MutexLock lock(mutex_);
    // A stop or start took over and decides; or the death was handled already.
    if (record_.generation != generation || !record_.engine) return;
    handle_death_locked();
  }
  stop_dns_locked_change();
  if (services_.engine_stopped) services_.engine_stopped();
  kill_switch_.engine_gone();
}

void Supervisor::come_up_failure(std::uint64_t generation) {
  log_line("sing-box did not come up in time");
  MutexLock change(change_mutex_);
  std::unique_ptr<EngineProcess> engine;
  {
    MutexLock lock(mutex_);
    if (record_.generation != generation) return;
    ++record_.generation;
    record_.state = wire::TunnelState::kDown;
    record_.error = std::string(wire::kErrorBackend);
    engine = std::move(record_.engine);
  }
  if (engine) engine->stop(timings_.stop_grace, timings_.stop_poll);
  stop_dns_locked_change();
  if (services_.engine_stopped) services_.engine_stopped();
  kill_switch_.engine_gone();
}

void Supervisor::monitor(std::uint64_t generation, std::uint16_t port, const std::string& secret,
                         Clock::time_point t_m, int exit_fd) {
  Clock::time_point next_poll = t_m;
  Clock::time_point next_probe = t_m;
  bool verified = false;
  pid_t engine_pid = -1;
  {
    MutexLock lock(mutex_);
    if (record_.generation == generation && record_.engine) engine_pid = record_.engine->pid();
  }
  while (true) {
    wire::TunnelState state;
    bool ended = false;
    {
      MutexLock lock(mutex_);
      if (record_.generation != generation) return;
      ended = !record_.engine || record_.engine->check() != EngineProcess::Check::kRunning;
      state = record_.state;
    }
    if (ended) {
      engine_ended(generation);
      return;
    }
    if (state == wire::TunnelState::kConnecting) {
      // The secret goes only to a listener that is the engine's own socket.
      if (!verified)
        verified = !services_.listener_is_engine || services_.listener_is_engine(port, engine_pid);
      if (!verified || !services_.control_get(port, secret, "/version")) {
        if (Clock::now() - t_m > timings_.engine_come_up_limit) {
          come_up_failure(generation);
          return;
        }
        rest(exit_fd, timings_.connecting_retry);
        continue;
      }
      {
        MutexLock lock(mutex_);
        if (record_.generation != generation) return;
        record_.state = wire::TunnelState::kUp;
        record_.connected_at = services_.wall_ms();
        if (record_.start) record_.start_ms = elapsed_ms(*record_.start, Clock::now());
      }
      routes_in(generation);
      rest(exit_fd, timings_.connecting_retry);
      continue;
    }
    if (!monitor_up_step(generation, port, secret, &next_poll, &next_probe)) return;
    rest(exit_fd, timings_.step_sleep);
  }
}

// False when the session has been taken over and the thread must end.
bool Supervisor::monitor_up_step(std::uint64_t generation, std::uint16_t port,
                                 const std::string& secret, Clock::time_point* next_poll,
                                 Clock::time_point* next_probe) {
  if (Clock::now() >= *next_poll) {
    *next_poll = Clock::now() + timings_.poll_interval;
    const auto answer = services_.control_get(port, secret, "/connections");
    if (const auto totals = answer ? read_totals(*answer) : std::nullopt) {
      MutexLock lock(mutex_);
      if (record_.generation != generation) return false;
      record_.rx_bytes = totals->rx_bytes;
      record_.tx_bytes = totals->tx_bytes;
    }
  }
  if (Clock::now() < *next_probe) return true;
  const bool reached = services_.probe();
  MutexLock lock(mutex_);
  if (record_.generation != generation) return false;
  const auto now = Clock::now();
  if (reached) {
    if (!record_.first_answer_ms && record_.start)
      record_.first_answer_ms = elapsed_ms(*record_.start, now);
    record_.last_probe = now;
  }
  *next_probe = now + (record_.last_probe ? timings_.probe_interval : timings_.probe_retry);
  return true;
}

}  // namespace kestrun::helper
