/*
 * Installs the helper and its engine into a root-owned folder, records the user who authorised it,
 * writes a confined systemd unit, then enables and restarts the unit and polls its socket until it
 * answers. Uninstall reverses this: it disables the unit, ends whatever a session left running
 * (engine, kill switch table, DNS redirect), and deletes the files. Every systemctl call goes
 * through the CommandRunner held in InstallEnv, so it can be swapped out. Install stops the old
 * service before copying anything, and it starts the service only after the binaries and the unit
 * file are in place.
 */
#include "install/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/leftover.h"
#include "kestrun/framing.h"
#include "kestrun/lossy_utf8.h"
#include "kestrun/posix/errno_text.h"
#include "kestrun/posix/fd.h"
#include "kestrun/posix/line_request.h"
#include "kestrun/posix/replace_file.h"
#include "kestrun/posix/spawn.h"
#include "kestrun/users.h"
#include "kestrun/wire.h"
#include "killswitch/block.h"
#include "killswitch/dns.h"
#include "killswitch/killswitch.h"
#include "log.h"
#include "peers.h"

namespace kestrun::helper {
namespace {

namespace fs = std::filesystem;

using posix::errno_text;

// Returns an empty string when the text is all whitespace; "  boom\n" becomes "boom".
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Sends one Hello request, using the same timeout for the connect and for I/O. A failed send, a
// missing or incomplete answer line, an unparsable response or one that is not ok all count as no
// answer.
bool hello_answers(const std::string& socket_path, std::chrono::milliseconds timeout) {
  const auto exchange = posix::exchange_line(
      socket_path, wire::render_request(wire::Request{wire::Request::Hello{}}), timeout, timeout);
  if (exchange.send_error != 0 || exchange.answer.status != framing::LineStatus::kLine)
    return false;
  const auto response = wire::parse_response(exchange.answer.line);
  return response && response->ok;
}

bool wait_for_service(const std::string& socket_path) {
  using Clock = std::chrono::steady_clock;
  // Allows the service ten seconds in all to start and answer.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Each attempt gets whatever time is left, but never less than 1 ms, so an attempt made right
    // at the deadline still gets a positive timeout; with 150 ms left, the attempt is given 150
    // ms.
    if (hello_answers(socket_path, std::max(left, std::chrono::milliseconds(1)))) return true;
    // Waits 200 ms between attempts so a socket that is not there yet is not polled in a tight
    // loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Root's and exactly `mode`, written beside and renamed over (posix/replace_file.h): a reader never
// sees half a file, and a descriptor someone opened on an older, looser file cannot reach the new
// one.
std::optional<std::string> replace_root_file(const std::string& path, std::string_view text,
                                             mode_t mode) {
  // replace_file returns an errno, with 0 meaning success; it is turned into a message naming the
  // path.
  if (const int err = posix::replace_file(path, text, mode, posix::FileOwner{0, 0}))
    return "write " + path + ": " + errno_text(err);
  return std::nullopt;
}

// Copies the file `source` to `fd` whole.
int copy_into(int source, int fd) {
  // Copies in 64 KiB chunks held on the stack.
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A read of zero means end of file, so the whole source has been written.
    if (n == 0) return 0;
    if (const int err =
            framing::write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n))))
      return err;
  }
}

// Adds the authorising user to the users file, keeping earlier entries; root-owned, 0644.
std::optional<std::string> record_user(const InstallPaths& paths, std::optional<unsigned> uid) {
  // With no authorising uid known, nothing is recorded and this is not a failure.
  if (!uid) return std::nullopt;
  auto users = read_users(paths.users());
  // The users are kept in a set, so recording a uid that is already listed leaves the file's
  // contents unchanged.
  users.insert(static_cast<uid_t>(*uid));
  return replace_root_file(paths.users(), users::render_users(users), 0644);
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv) {
  posix::SpawnOptions options;
  options.search_path = true;
  const posix::CapturedRun run = posix::run_capturing_stderr(argv, options);
  // spawn_error is nonzero only when the program could not be started at all; success comes from
  // the finished run.
  return CommandResult{run.spawn_error, run.succeeded(), run.stderr_text};
}

std::string quote_command(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    // Each argument is wrapped in double quotes and the results joined by spaces, e.g.
    // {"systemctl","enable","u"} gives "systemctl" "enable" "u".
    out += '"' + a + '"';
  }
  return out;
}

std::optional<std::string> checked(const CommandRunner& run, const std::vector<std::string>& argv) {
  const CommandResult result = run(argv);
  // This is checked first, because a program that never ran has no exit status or stderr to
  // report.
  if (result.spawn_error != 0) return quote_command(argv) + ": " + errno_text(result.spawn_error);
  // stderr may not be valid UTF-8, so it is converted lossily and trimmed to a single message.
  if (!result.success) return quote_command(argv) + ": " + trim(lossy_utf8(result.stderr_text));
  return std::nullopt;
}

// StateDirectory= names a folder under /var/lib, and ReadWritePaths= opens /run, where the socket
// and the runtime folder are.
constexpr std::string_view kVarLib = "/var/lib/";
// unit_text cuts kVarLib off the front of kStateDir for StateDirectory=, so a state folder outside
// /var/lib would not compile.
static_assert(layout::kStateDir.starts_with(kVarLib));
static_assert(layout::kRuntimeDir.starts_with("/run/"));
static_assert(layout::kSocketPath.starts_with("/run/") ||
              layout::kSocketPath.starts_with("/var/run/"));

// The service runs as root, but with no more than its work needs. Capabilities: nft, the engine's
// TUN and routes (NET_ADMIN); the engine's sockets bound to an interface (NET_RAW) and its
// control port below 1024 (NET_BIND_SERVICE); the engine's own group (SETGID) and its smaller
// bounding set (SETPCAP). It writes only its state folder and /run (its socket, its runtime
// folder); the engine needs no device but /dev/net/tun. install and uninstall run outside the
// unit (through pkexec), so none of this binds them.
std::string unit_text() {
  // StateDirectory= takes a name relative to /var/lib, so /var/lib/x becomes x; UMask=0077 keeps
  // the service's new files private.
  return "[Unit]\n"
         "Description=Kestrun VPN helper\n"
         "After=network.target\n"
         "\n"
         "[Service]\n"
         "ExecStart=" +
         std::string(layout::kUnitExecStart) +
         "\n"
         "Restart=on-failure\n"
         "RestartSec=2\n"
         "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_SETGID "
         "CAP_SETPCAP\n"
         "NoNewPrivileges=yes\n"
         "ProtectSystem=strict\n"
         "StateDirectory=" +
         std::string(layout::kStateDir.substr(kVarLib.size())) +
         "\n"
         "StateDirectoryMode=0700\n"
         "ReadWritePaths=/run\n"
         "ProtectHome=yes\n"
         "PrivateTmp=yes\n"
         "PrivateMounts=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectClock=yes\n"
         "ProtectHostname=yes\n"
         "ProtectProc=invisible\n"
         "DevicePolicy=closed\n"
         "DeviceAllow=/dev/net/tun rw\n"
         "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "SystemCallArchitectures=native\n"
         "SystemCallFilter=@system-service\n"
         "SystemCallErrorNumber=EPERM\n"
         "UMask=0077\n"
         "\n"
         "[Install]\n"
         "WantedBy=" +
         std::string(layout::kUnitWantedBy) + "\n";
}

std::optional<std::string> install_file(const std::string& source, const std::string& target) {
  std::error_code ec_source, ec_target;
  // canonical follows symlinks and fails when the path is missing, so a target that does not exist
  // yet always leads to a copy.
  const fs::path real_source = fs::canonical(source, ec_source);
  const fs::path real_target = fs::canonical(target, ec_target);
  // Skips a reinstall that runs the installed helper itself, which would otherwise copy a file
  // onto itself.
  if (!ec_source && !ec_target && real_source == real_target) return std::nullopt;

  const posix::Fd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from) return "copy " + source + ": " + errno_text(errno);
  bool read_failed = false;
  // A failure inside the callback is reported as a copy of the source; any other failure of
  // replace_file_with is reported as an install of the target.
  const int err = posix::replace_file_with(target, 0755, posix::FileOwner{0, 0}, [&](int fd) {
    const int copied = copy_into(from.get(), fd);
    read_failed = copied != 0;
    return copied;
  });
  if (err == 0) return std::nullopt;
  return (read_failed ? "copy " + source : "install " + target) + ": " + errno_text(err);
}

std::optional<std::string> install(const InstallEnv& env) {
  const InstallPaths& p = env.paths;
  // chown, the 0755 root-owned files and systemctl all need root.
  if (::geteuid() != 0) return "run as root";
  struct stat st {};
  if (::stat(p.systemd_marker.c_str(), &st) != 0) return "systemd is required";
  // The result is not checked: on a first install there is no unit to stop.
  env.run({"systemctl", "stop", std::string(layout::kUnitName)});

  char exe[PATH_MAX + 1];
  // readlink does not add a terminator, so the path is built from its returned length n.
  const ssize_t n = ::readlink("/proc/self/exe", exe, PATH_MAX);
  if (n < 0) return "current exe: " + errno_text(errno);
  const fs::path self(std::string(exe, static_cast<std::size_t>(n)));
  if (!self.has_parent_path() || self.parent_path() == self) return "no parent folder";
  // The engine must be shipped in the same folder as the running helper.
  const std::string engine_source = (self.parent_path() / layout::kShippedEngineName).string();
  if (::stat(engine_source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "sing-box not found next to the helper (" + engine_source + ")";
  }

  std::error_code ec;
  fs::create_directories(p.opt_dir, ec);
  if (ec) return "create " + p.opt_dir + ": " + ec.message();
  // Ownership and mode are forced even when the folder already existed.
  if (::chown(p.opt_dir.c_str(), 0, 0) != 0) return "chown " + p.opt_dir + ": " + errno_text(errno);
  if (::chmod(p.opt_dir.c_str(), 0755) != 0) return errno_text(errno);

  if (auto failure = install_file(self.string(), p.helper())) return failure;
  if (auto failure = install_file(engine_source, p.engine())) return failure;
  if (auto failure = record_user(p, env.authorising_uid)) return failure;

  if (auto failure = replace_root_file(p.unit_file, unit_text(), 0644)) return failure;
  // daemon-reload takes no unit name, while enable and restart get one; the first failing call
  // ends the install.
  for (const char* verb : {"daemon-reload", "enable", "restart"}) {
    std::vector<std::string> argv{"systemctl", verb};
    if (std::string_view(verb) != "daemon-reload") argv.emplace_back(layout::kUnitName);
    if (auto failure = checked(env.run, argv)) return failure;
  }
  // A successful restart only means the unit was started; the install succeeds once the socket
  // answers Hello.
  if (!wait_for_service(p.socket)) return "the helper service did not start";
  return std::nullopt;
}

std::optional<std::string> uninstall(const InstallEnv& env) {
  const InstallPaths& p = env.paths;
  if (::geteuid() != 0) return "run as root";
  // Failures are ignored, so uninstall still goes ahead when the unit is missing.
  env.run({"systemctl", "disable", "--now", std::string(layout::kUnitName)});
  // A kill switch session keeps its block across the service's stop; the product's removal ends
  // it, with whatever a crashed run left (its engine, its DNS redirect).
  end_leftover_engine(engine_record_path(), std::string(layout::kEnginePath));
  // Comes after the leftover engine is ended, so the table is removed and the engine cannot still
  // be running without the block.
  KillSwitch(real_kill_switch_ops()).uninstall();
  (void)release_dns();
  ::unlink(p.unit_file.c_str());
  // Runs after the unit file is deleted so systemd forgets the unit.
  env.run({"systemctl", "daemon-reload"});
  ::unlink(p.socket.c_str());
  std::error_code ec;
  // Errors are ignored here too; only the root check makes uninstall fail.
  fs::remove_all(p.opt_dir, ec);
  fs::remove_all(p.state_dir, ec);
  return std::nullopt;
}

namespace {

std::optional<unsigned> authorising_uid() {
  // PKEXEC_UID is tried first; a value that is missing or does not parse falls through to
  // SUDO_UID.
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* value = std::getenv(name);
    uid_t uid = 0;
    if (value && users::parse_uid(value, &uid)) return uid;
  }
  return std::nullopt;
}

int report(const std::optional<std::string>& failure) {
  // Exit status 0 on success; otherwise the message is logged and the status is 1.
  if (!failure) return 0;
  log_line(*failure);
  return 1;
}

}  // namespace

int run_install() {
  InstallEnv env;
  env.authorising_uid = authorising_uid();
  return report(install(env));
}

int run_uninstall() { return report(uninstall(InstallEnv{})); }

}  // namespace kestrun::helper
