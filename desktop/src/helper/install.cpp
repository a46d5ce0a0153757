/*
 * Decides whether a helper installed under install_dir can be used and, when it cannot, runs the
 * shipped helper through pkexec with the argument install and then polls until it answers.
 * helper_ready sends hello over the helper socket and checks the version and protocol. It then
 * checks the install folder and its two files with untrusted_path, and requires the caller's uid
 * in the users file. prepare_helper calls helper_ready first and finds the shipped files with
 * locate_shipped. Inside an AppImage it copies them into a staging folder that StagingDir deletes
 * on every return path.
 */
#include "helper/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "kestrun/version.h"

extern char** environ;

namespace kestrun::desktop {

namespace fs = std::filesystem;

// lstat, not stat, so a link is judged as itself and never followed; mode bits 022 are group write
// and other write.
std::optional<std::string> untrusted_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return path.string() + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return path.string() + " is a symbolic link";
  if (st.st_uid != 0) return path.string() + " is not owned by root";
  if ((st.st_mode & 022) != 0) return path.string() + " is writable by group or others";
  return std::nullopt;
}

bool uid_listed(std::string_view content, uid_t uid) {
  while (!content.empty()) {
    const auto nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    // The last line needs no trailing newline; npos ends the loop after it.
    content = nl == std::string_view::npos ? std::string_view{} : content.substr(nl + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // Only a line that is wholly one decimal number matches: "1001" matches uid 1001, while
    // "10010", "1001x" or a blank line do not.
    if (ec == std::errc() && end == line.data() + line.size() && !line.empty() && value == uid)
      return true;
  }
  return false;
}

namespace {

// The helper only acts for listed users, so an unlisted one must go through the install,
// which adds them. Root needs no listing.
bool user_authorised(const InstallOptions& options) {
  if (options.uid == 0) return true;
  const fs::path users = options.install_dir / "users";
  if (untrusted_path(users)) return false;
  const int fd = ::open(users.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string content;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) content.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // n is 0 only at end of file; a read error (-1) refuses even when the part already read listed
  // the uid.
  return n == 0 && uid_listed(content, options.uid);
}

}  // namespace

bool helper_ready(const InstallOptions& options) {
  const auto answer = helper_request(wire::Request{wire::Request::Hello{}}, options.client);
  // An unreachable socket or an answer lacking a status both mean not ready, so prepare_helper
  // goes on to install.
  if (!answer || !answer->status) return false;
  if (answer->status->protocol != 1 || answer->status->version != "0.1.0") return false;
  for (const fs::path& p : {options.install_dir, options.install_dir / "kestrun-helper",
                            options.install_dir / "sing-box"}) {
    if (untrusted_path(p)) return false;
  }
  return user_authorised(options);
}

Result<fs::path> locate_shipped(std::string_view name, const InstallOptions& options) {
  fs::path folder = options.app_folder;
  if (folder.empty()) {
    std::error_code ec;
    // With no app_folder, the folder of the running executable is found through the /proc link.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Result<fs::path>::error(ec.message());
    if (!exe.has_parent_path()) return Result<fs::path>::error("no app folder");
    folder = exe.parent_path();
  }
  fs::path candidate = folder / name;
  std::error_code ec;
  if (fs::is_regular_file(candidate, ec)) return candidate;
  return Result<fs::path>::error(candidate.string() + " is missing from the app");
}

namespace {

class StagingDir {
 public:
  StagingDir() = default;
  ~StagingDir() { remove(); }
  void remove() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
      path_.clear();
    }
  }
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  void own(fs::path p) { path_ = std::move(p); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path staging_path() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
  // The name depends only on TMPDIR, or /tmp, and the process id.
  return base / ("kestrun-helper-install-" + std::to_string(::getpid()));
}

Result<Unit> copy_keeping_mode(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
    return Result<Unit>::error(ec.message());
  // The source's permission bits are then applied to the copy, so both staged files keep their
  // execute bits.
  const auto perms = fs::status(from, ec).permissions();
  if (ec) return Result<Unit>::error(ec.message());
  fs::permissions(to, perms, ec);
  if (ec) return Result<Unit>::error(ec.message());
  return Unit{};
}

}  // namespace

Result<bool> prepare_helper(const InstallOptions& options) {
  using R = Result<bool>;
  if (helper_ready(options)) return true;
  auto helper = locate_shipped("kestrun-helper", options);
  if (!helper) return R::error(helper.error_text());

  StagingDir staging;
  fs::path program = *helper;
  // Only inside an AppImage are the files staged; otherwise pkexec runs the located helper in
  // place.
  if (std::getenv("APPIMAGE") != nullptr) {
    const fs::path dir = staging_path();
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (::mkdir(dir.c_str(), 0700) != 0) return R::error(std::strerror(errno));
    staging.own(dir);
    auto engine = locate_shipped("kestrun-sing-box", options);
    if (!engine) return R::error(engine.error_text());
    if (auto c = copy_keeping_mode(*helper, dir / "kestrun-helper"); !c)
      return R::error(c.error_text());
    if (auto c = copy_keeping_mode(*engine, dir / "kestrun-sing-box"); !c)
      return R::error(c.error_text());
    program = dir / "kestrun-helper";
  }

  std::string prog = program.string();
  // argv ends with nullptr as posix_spawnp requires; prog lives until the spawn returns, so its
  // buffer stays valid.
  std::vector<char*> argv{const_cast<char*>("pkexec"), prog.data(), const_cast<char*>("install"),
                          nullptr};
  pid_t pid = 0;
  if (const int e = ::posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv.data(), environ);
      e != 0) {
    return R::error(std::string("pkexec: ") + std::strerror(e));
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it, so status holds the child's real outcome.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  staging.remove();  // gone before the outcome is judged or waited on
  if (WIFSIGNALED(status)) return R::error("helper install failed (None)");
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Exit code 126 from pkexec is taken as the user refusing authorisation and is reported as false
  // rather than as an error.
  if (code == 126) return false;
  if (code != 0) return R::error("helper install failed (Some(" + std::to_string(code) + "))");

  // After a successful install the helper may need time to start, so readiness is polled every
  // wait_step until wait_total passes; with the defaults that is about 40 tries over 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + options.wait_total;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline)
      return R::error("the helper did not answer after install");
    if (helper_ready(options)) return true;
    std::this_thread::sleep_for(options.wait_step);
  }
}

}  // namespace kestrun::desktop
