#include "helper_client/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "kestrun/layout.h"
#include "kestrun/mutex.h"
#include "kestrun/posix/fd.h"
#include "kestrun/posix/spawn.h"
#include "kestrun/users.h"

namespace kestrun::desktop {

namespace fs = std::filesystem;

std::optional<std::string> untrusted_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return path.string() + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return path.string() + " is a symbolic link";
  if (st.st_uid != 0) return path.string() + " is not owned by root";
  if ((st.st_mode & 022) != 0) return path.string() + " is writable by group or others";
  return std::nullopt;
}

bool helper_current(const wire::Status& status, std::string_view version, unsigned protocol) {
  return status.protocol == protocol && status.version == version;
}

namespace {

// The helper only acts for listed users, so an unlisted one must go through the install,
// which adds them. Root needs no listing.
bool user_authorised(const InstallOptions& options) {
  if (options.uid == 0) return true;
  const fs::path users = options.install_dir / layout::kUsersName;
  if (untrusted_path(users)) return false;
  const posix::Fd fd(::open(users.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  std::string content;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) {
    content.append(buf, static_cast<std::size_t>(n));
  }
  return n == 0 && users::parse_users(content).count(options.uid) != 0;
}

}  // namespace

bool helper_ready(const InstallOptions& options) {
  const auto answer = helper_request(wire::Request{wire::Request::Hello{}}, options.client);
  if (!answer || !answer->status) return false;
  if (!helper_current(*answer->status)) return false;
  for (const fs::path& p : {options.install_dir, options.install_dir / layout::kHelperName,
                            options.install_dir / layout::kEngineName}) {
    if (untrusted_path(p)) return false;
  }
  return user_authorised(options);
}

Result<fs::path> locate_shipped(std::string_view name, const InstallOptions& options) {
  fs::path folder = options.app_folder;
  if (folder.empty()) {
    std::error_code ec;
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

// A folder of our own for the staged copies, made by mkdtemp (a name nobody can guess or make
// first) in the user's private runtime folder; the temporary folder only when there is none.
Result<fs::path> make_staging_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = (runtime && runtime[0] == '/') ? fs::path(runtime)
                        : (tmp && *tmp)                ? fs::path(tmp)
                                                       : fs::path("/tmp");
  std::string name = (base / "kestrun-helper-install-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return Result<fs::path>::error(std::strerror(errno));
  return fs::path(name);
}

Result<Unit> copy_keeping_mode(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
    return Result<Unit>::error(ec.message());
  const auto perms = fs::status(from, ec).permissions();
  if (ec) return Result<Unit>::error(ec.message());
  fs::permissions(to, perms, ec);
  if (ec) return Result<Unit>::error(ec.message());
  return Unit{};
}

}  // namespace

Result<bool> prepare_helper(const InstallOptions& options) {
  using R = Result<bool>;
  // Two installs at once would share the helper's staging files and ask for the password twice;
  // a second caller waits and then finds the first one's helper ready.
  static Mutex one_install;
  const MutexLock lock(one_install);
  if (helper_ready(options)) return true;
  auto helper = locate_shipped(layout::kHelperName, options);
  if (!helper) return R::error(helper.error_text());

  StagingDir staging;
  fs::path program = *helper;
  if (std::getenv("APPIMAGE") != nullptr) {
    auto made = make_staging_dir();
    if (!made) return R::error(made.error_text());
    const fs::path dir = *made;
    staging.own(dir);
    auto engine = locate_shipped(layout::kShippedEngineName, options);
    if (!engine) return R::error(engine.error_text());
    if (auto c = copy_keeping_mode(*helper, dir / layout::kHelperName); !c)
      return R::error(c.error_text());
    if (auto c = copy_keeping_mode(*engine, dir / layout::kShippedEngineName); !c)
      return R::error(c.error_text());
    program = dir / layout::kHelperName;
  }

  // pkexec keeps the shell's standard streams, so its own messages reach the user's log. pkexec
  // takes no action name: it chooses the package's action <app id>.install-helper (its own
  // prompt, translated) when the path is the packaged helper's and the argument "install".
  posix::SpawnOptions spawn_options;
  spawn_options.search_path = true;
  spawn_options.stdin_fd = posix::kInherit;
  spawn_options.stdout_fd = posix::kInherit;
  spawn_options.stderr_fd = posix::kInherit;
  pid_t pid = 0;
  if (const int e = posix::spawn({"pkexec", program.string(), "install"}, spawn_options, &pid);
      e != 0) {
    return R::error(std::string("pkexec: ") + std::strerror(e));
  }
  const int status = posix::wait_child(pid);
  staging.remove();  // gone before the outcome is judged or waited on
  if (WIFSIGNALED(status)) return R::error("helper install failed (None)");
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 126) return false;
  if (code != 0) return R::error("helper install failed (Some(" + std::to_string(code) + "))");

  const auto deadline = std::chrono::steady_clock::now() + options.wait_total;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline)
      return R::error("the helper did not answer after install");
    if (helper_ready(options)) return true;
    std::this_thread::sleep_for(options.wait_step);
  }
}

}  // namespace kestrun::desktop
