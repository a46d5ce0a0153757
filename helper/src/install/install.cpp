#include "install/install.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/block.h"
#include "engine/tcp.h"
#include "kestrun/framing.h"
#include "kestrun/lossy_utf8.h"
#include "kestrun/posix/errno_text.h"
#include "kestrun/posix/spawn.h"
#include "kestrun/posix/timeval.h"
#include "kestrun/users.h"
#include "kestrun/wire.h"
#include "log.h"
#include "peers.h"

namespace kestrun::helper {
namespace {

namespace fs = std::filesystem;

using posix::errno_text;

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

bool hello_answers(const std::string& socket_path, std::chrono::milliseconds timeout) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  posix::set_io_timeouts(fd.get(), timeout, timeout);
  if (framing::write_all(fd.get(), "{\"cmd\":\"hello\"}\n") != 0) return false;
  framing::LineReader reader(fd.get());
  const auto line = reader.read_line();
  if (line.status != framing::LineStatus::kLine) return false;
  const auto response = wire::parse_response(line.line);
  return response && response->ok;
}

bool wait_for_service(const std::string& socket_path) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (hello_answers(socket_path, std::max(left, std::chrono::milliseconds(1)))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Written beside and renamed over, root's and exactly `mode` (neither the caller's umask nor an
// older file's bits count): a reader never sees half a file, and a descriptor someone opened on
// an older, looser file cannot reach the new one.
std::optional<std::string> replace_root_file(const std::string& path, std::string_view text,
                                             mode_t mode) {
  const std::string temp = path + ".new";
  std::optional<std::string> failure;
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd || ::fchmod(fd.get(), mode) != 0) {
      failure = errno_text(errno);
    } else if (const int err = framing::write_all(fd.get(), text)) {
      failure = errno_text(err);
    }
  }
  if (!failure && (::chown(temp.c_str(), 0, 0) != 0 || ::rename(temp.c_str(), path.c_str()) != 0))
    failure = errno_text(errno);
  if (!failure) return std::nullopt;
  ::unlink(temp.c_str());
  return "write " + path + ": " + *failure;
}

// Adds the authorising user to the users file, keeping earlier entries; root-owned, 0644.
std::optional<std::string> record_user(const InstallPaths& paths, std::optional<unsigned> uid) {
  if (!uid) return std::nullopt;
  auto users = read_users(paths.users());
  users.insert(static_cast<uid_t>(*uid));
  return replace_root_file(paths.users(), users::render_users(users), 0644);
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.spawn_error = errno;
    return result;
  }
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  pid_t pid = 0;
  posix::SpawnOptions options;
  options.search_path = true;
  options.stderr_fd = write_end.get();
  const int rc = posix::spawn(argv, options, &pid);
  write_end.reset();
  if (rc != 0) {
    result.spawn_error = rc;
    return result;
  }
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.stderr_text.append(buffer, static_cast<std::size_t>(n));
  }
  const int status = posix::wait_child(pid);
  result.success = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

std::string quote_command(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += '"' + a + '"';
  }
  return out;
}

std::optional<std::string> checked(const CommandRunner& run, const std::vector<std::string>& argv) {
  const CommandResult result = run(argv);
  if (result.spawn_error != 0) return quote_command(argv) + ": " + errno_text(result.spawn_error);
  if (!result.success) return quote_command(argv) + ": " + trim(lossy_utf8(result.stderr_text));
  return std::nullopt;
}

std::string unit_text() {
  return "[Unit]\n"
         "Description=Kestrun VPN helper\n"
         "After=network.target\n"
         "\n"
         "[Service]\n"
         "ExecStart=/opt/kestrun-helper/kestrun-helper service\n"
         "Restart=on-failure\n"
         "RestartSec=2\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::optional<std::string> install_file(const std::string& source, const std::string& target) {
  std::error_code ec_source, ec_target;
  const fs::path real_source = fs::canonical(source, ec_source);
  const fs::path real_target = fs::canonical(target, ec_target);
  if (!ec_source && !ec_target && real_source == real_target) return std::nullopt;

  const std::string temp = fs::path(target).replace_extension("new").string();
  std::error_code ec;
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(temp, fs::status(source).permissions(), ec);
  if (ec) return "copy " + source + ": " + ec.message();
  if (::chown(temp.c_str(), 0, 0) != 0) return "chown " + temp + ": " + errno_text(errno);
  if (::chmod(temp.c_str(), 0755) != 0) return errno_text(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return "install " + target + ": " + errno_text(errno);
  return std::nullopt;
}

std::optional<std::string> install(const InstallEnv& env) {
  const InstallPaths& p = env.paths;
  if (::geteuid() != 0) return "run as root";
  struct stat st {};
  if (::stat(p.systemd_marker.c_str(), &st) != 0) return "systemd is required";
  env.run({"systemctl", "stop", std::string(kUnitName)});

  char exe[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", exe, PATH_MAX);
  if (n < 0) return "current exe: " + errno_text(errno);
  const fs::path self(std::string(exe, static_cast<std::size_t>(n)));
  if (!self.has_parent_path() || self.parent_path() == self) return "no parent folder";
  const std::string engine_source = (self.parent_path() / "kestrun-sing-box").string();
  if (::stat(engine_source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "sing-box not found next to the helper (" + engine_source + ")";
  }

  std::error_code ec;
  fs::create_directories(p.opt_dir, ec);
  if (ec) return "create " + p.opt_dir + ": " + ec.message();
  if (::chown(p.opt_dir.c_str(), 0, 0) != 0) return "chown " + p.opt_dir + ": " + errno_text(errno);
  if (::chmod(p.opt_dir.c_str(), 0755) != 0) return errno_text(errno);

  if (auto failure = install_file(self.string(), p.helper())) return failure;
  if (auto failure = install_file(engine_source, p.engine())) return failure;
  if (auto failure = record_user(p, env.authorising_uid)) return failure;

  if (auto failure = replace_root_file(p.unit_file, unit_text(), 0644)) return failure;
  for (const char* verb : {"daemon-reload", "enable", "restart"}) {
    std::vector<std::string> argv{"systemctl", verb};
    if (std::string_view(verb) != "daemon-reload") argv.emplace_back(kUnitName);
    if (auto failure = checked(env.run, argv)) return failure;
  }
  if (!wait_for_service(p.socket)) return "the helper service did not start";
  return std::nullopt;
}

std::optional<std::string> uninstall(const InstallEnv& env) {
  const InstallPaths& p = env.paths;
  if (::geteuid() != 0) return "run as root";
  env.run({"systemctl", "disable", "--now", std::string(kUnitName)});
  // The service removes its block as it stops; this covers one that had crashed.
  (void)run_nft(unblock_script());
  ::unlink(p.unit_file.c_str());
  env.run({"systemctl", "daemon-reload"});
  ::unlink(p.socket.c_str());
  std::error_code ec;
  fs::remove_all(p.opt_dir, ec);
  fs::remove_all(p.state_dir, ec);
  return std::nullopt;
}

namespace {

std::optional<unsigned> authorising_uid() {
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* value = std::getenv(name);
    uid_t uid = 0;
    if (value && users::parse_uid(value, &uid)) return uid;
  }
  return std::nullopt;
}

int report(const std::optional<std::string>& failure) {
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
