// kestrun-engine-double: stands in for the engine where a test needs one that it can make
// misbehave.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config_shape.h"
#include "control_http.h"
#include "control_server.h"
#include "test_modes.h"

namespace kestrun::engine_double {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Failures from the command line, the configuration or the run loop all share status 1. A bad test
// mode gets 2 so a test can tell its own mistake apart.
constexpr int kExitFailure = 1;
constexpr int kExitBadTestMode = 2;

// Every diagnostic is a single stderr line with the program prefix.
void say(const std::string& line) {
  (void)std::fprintf(stderr, "kestrun-engine-double: %s\n", line.c_str());
}

int usage(const std::string& problem) {
  say(problem);
  (void)std::fprintf(stderr,
                     "usage: kestrun-engine-double run [-c FILE] [-D DIR] [--disable-color]\n"
                     "       kestrun-engine-double check [-c FILE] [-D DIR] [--disable-color]\n"
                     "       kestrun-engine-double version\n");
  // Returned so callers can end with `return usage(...)`.
  return kExitFailure;
}

// `config` is relative to the working directory, and load enters `directory` first, so a relative
// -c path is resolved inside -D.
struct Options {
  std::string config = "config.json";
  std::optional<std::string> directory;
};

// Parses the options after "run" or "check"; returns the problem text on a bad command line.
std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& options) {
  // Only a second -c is refused. A repeated -D is accepted and the last one wins, because emplace
  // replaces the held value.
  bool config_seen = false;
  // Starts at 1 to skip the command word in args[0].
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--disable-color") continue;
    const bool config = arg == "-c" || arg == "--config";
    if (!config && arg != "-D" && arg != "--directory") return "unknown option " + arg;
    // An option in last place has no value: ["run", "-c"] yields "option -c needs a value".
    if (i + 1 == args.size()) return "option " + arg + " needs a value";
    if (config && config_seen) return "only one configuration file is supported";
    (config ? options.config : options.directory.emplace()) = args[++i];
    config_seen = config_seen || config;
  }
  return std::nullopt;
}

// Enters the working directory, reads the configuration and checks its shape; on refusal the
// one stderr line says why.
std::optional<ControlSettings> load(const Options& options) {
  // This must happen before the config is opened, or a relative config path would be read from the
  // caller's directory.
  if (options.directory && ::chdir(options.directory->c_str()) != 0) {
    say("set working directory " + *options.directory + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::ifstream file(options.config, std::ios::binary);
  if (!file.is_open()) {
    say("read config at " + options.config + ": " + std::strerror(errno));
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The open can succeed while reading fails, so the stream is checked again after the whole file
  // has been read.
  if (file.bad()) {
    say("read config at " + options.config + ": cannot be read");
    return std::nullopt;
  }
  ShapeResult result = check_config(text);
  if (!result.control) {
    say("decode config at " + options.config + ": " + result.error);
    return std::nullopt;
  }
  return std::move(result.control);
}

int print_version() {
  std::printf(
      "sing-box version %s\n\nEnvironment: kestrun-engine-double\n"
      "Tags: with_gvisor,with_quic,with_wireguard,with_utls,with_clash_api\n",
      std::string(kEngineVersion).c_str());
  return 0;
}

// The signals the engine answers arrive on a descriptor so one poll loop sees them with the
// sockets and timers.
int signal_descriptor() {
  (void)::signal(SIGTERM, SIG_DFL);  // a parent that ignored them must not hide them from us
  (void)::signal(SIGINT, SIG_DFL);
  (void)::signal(SIGPIPE, SIG_IGN);
  // Blocking SIGTERM and SIGINT stops their default action and queues them for the signalfd
  // instead. Without the block, the process would die before poll could see them. SIGPIPE is
  // ignored so a write to a closed peer fails with EPIPE instead of killing the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return ::signalfd(-1, &set, SFD_CLOEXEC);
}

int run(const ControlSettings& control, const TestModes& modes) {
  const Clock::time_point started = Clock::now();
  const int signals = signal_descriptor();
  if (signals < 0) {
    say(std::string("signalfd: ") + std::strerror(errno));
    return kExitFailure;
  }
  ControlServer server(control, modes.slow, started);
  // `open_at` schedules listening. Clearing it for no_control means the port never opens and only
  // signals or the exit time end the run.
  std::optional<Clock::time_point> open_at = started + modes.control_delay;
  if (modes.no_control) {
    open_at.reset();
    say("control interface disabled (KESTRUN_DOUBLE_NO_CONTROL)");
  }
  std::optional<Clock::time_point> exit_at;
  if (modes.exit_after) exit_at = started + *modes.exit_after;
  bool listening = false;

  // A zero exit time is an engine that fails at once; otherwise whatever fell due first happens
  // first, however late a loaded machine lets this loop run.
  const bool exit_first = exit_at && (!open_at || *exit_at < *open_at || *modes.exit_after == 0ms);
  for (;;) {
    const Clock::time_point now = Clock::now();
    const bool exit_due = exit_at && now >= *exit_at;
    // If the exit came due while a listen that fell due earlier is still pending, the listen goes
    // first. It resets `open_at`, so the next pass exits.
    if (exit_due && (exit_first || !open_at)) {
      say("exiting with status " + std::to_string(modes.exit_status) +
          " (KESTRUN_DOUBLE_EXIT_AFTER_MS)");
      return modes.exit_status;
    }
    if (open_at && now >= *open_at) {
      open_at.reset();
      if (const std::string error = server.listen(); !error.empty()) {
        say("start clash api server at " + control.host + ":" + std::to_string(control.port) +
            ": " + error);
        return kExitFailure;
      }
      listening = true;
      say("control interface on " + control.host + ":" + std::to_string(control.port));
      // Loops back so `now` and the poll timeout are recomputed after the time spent listening.
      continue;
    }
    int wait_ms = -1;
    for (const auto& due : {exit_at, open_at}) {
      if (!due) continue;
      // Rounding up keeps poll from waking just before a deadline and spinning through zero-length
      // waits. With no deadline left, `wait_ms` stays -1 and poll waits only for signals or
      // connections.
      const auto left = std::chrono::ceil<milliseconds>(*due - now).count();
      wait_ms = static_cast<int>(wait_ms < 0 ? left : std::min<long long>(wait_ms, left));
    }
    pollfd fds[2] = {{signals, POLLIN, 0}, {server.descriptor(), POLLIN, 0}};
    // The server descriptor is polled only once listening; before that the count of 1 leaves
    // fds[1] out.
    if (::poll(fds, listening ? 2 : 1, wait_ms) < 0) {
      if (errno == EINTR) continue;
      say(std::string("poll: ") + std::strerror(errno));
      return kExitFailure;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) == sizeof info) {
        // Only SIGTERM can be ignored; SIGINT always ends the run with status 0.
        if (info.ssi_signo == SIGTERM && modes.ignore_sigterm) {
          say("SIGTERM ignored (KESTRUN_DOUBLE_IGNORE_SIGTERM)");
        } else {
          say(std::string(info.ssi_signo == SIGTERM ? "SIGTERM" : "SIGINT") + " received, exiting");
          return 0;
        }
      }
    }
    if (listening && (fds[1].revents & POLLIN)) server.accept_one();
  }
}

int main_with(const std::vector<std::string>& args) {
  if (args.empty()) return usage("missing command");
  const std::string& command = args[0];
  if (command == "version") return print_version();
  if (command != "run" && command != "check") return usage("unknown command " + command);
  Options options;
  if (const auto problem = parse_options(args, options)) return usage(*problem);
  // check only validates the configuration and never reads the test-mode variables.
  if (command == "check") return load(options) ? 0 : kExitFailure;

  // Test modes are read before the configuration, so a bad variable yields status 2 even when the
  // configuration is broken too.
  const TestModesResult modes = read_test_modes([](const char* name) { return std::getenv(name); });
  if (!modes.modes) {
    say(modes.error);
    return kExitBadTestMode;
  }
  const auto control = load(options);
  if (!control) return kExitFailure;
  return run(*control, *modes.modes);
}

}  // namespace
}  // namespace kestrun::engine_double

int main(int argc, char** argv) {
  // argv + 1 drops the program name, so args[0] is the command word.
  return kestrun::engine_double::main_with(std::vector<std::string>(argv + 1, argv + argc));
}
