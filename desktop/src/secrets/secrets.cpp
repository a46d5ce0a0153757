#include "secrets/secrets.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kestrun/framing.h"

namespace kestrun::desktop {

namespace fs = std::filesystem;

bool secret_name_valid(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return fs::path(xdg) / kAppId;
  }
  const char* home = std::getenv("HOME");
  std::string home_dir = home && *home ? home : "";
  if (home_dir.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
      home_dir = pw->pw_dir;
  }
  if (home_dir.empty()) return Result<fs::path>::error("no home directory");
  return fs::path(home_dir) / ".local" / "share" / kAppId;
}

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = "fr.tallowmere.desktop";
    // Match items by their attributes whatever schema name stored them.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &kSchema;
}

// Runs one asynchronous libsecret call on a private main context of the calling (worker)
// thread, cancelling it when the time-out passes.
class TimedCall {
 public:
  explicit TimedCall(std::chrono::milliseconds timeout)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    timer_ = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        timer_,
        [](gpointer c) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(c));
          return G_SOURCE_REMOVE;
        },
        cancellable_, nullptr);
    g_source_attach(timer_, context_);
  }
  ~TimedCall() {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    if (result_) g_object_unref(result_);
    g_object_unref(cancellable_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  TimedCall(const TimedCall&) = delete;
  TimedCall& operator=(const TimedCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  static void done(GObject*, GAsyncResult* res, gpointer self) {
    static_cast<TimedCall*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(res));
  }
  GAsyncResult* wait() {
    while (result_ == nullptr) g_main_context_iteration(context_, TRUE);
    return result_;
  }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_ = nullptr;
  GAsyncResult* result_ = nullptr;
};

// libsecret keeps one service proxy for the process; after a failure (no service yet, a bus
// that went away) drop it so a service that starts later is found by the next call.
void forget_service_after(GError* error) {
  if (error) secret_service_disconnect();
}

std::optional<std::string> service_lookup(const std::string& name,
                                          std::chrono::milliseconds timeout) {
  TimedCall call(timeout);
  secret_password_lookup(schema(), call.cancellable(), &TimedCall::done, &call, "service",
                         kAppId.data(), "account", name.c_str(), nullptr);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_finish(call.wait(), &error);
  forget_service_after(error);
  g_clear_error(&error);
  if (!value) return std::nullopt;
  std::string out(value);
  secret_password_free(value);
  return out;
}

bool service_store(const std::string& name, const std::string& value,
                   std::chrono::milliseconds timeout) {
  TimedCall call(timeout);
  const std::string label = "Kestrun " + name;
  secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                        call.cancellable(), &TimedCall::done, &call, "service", kAppId.data(),
                        "account", name.c_str(), nullptr);
  GError* error = nullptr;
  const bool ok = secret_password_store_finish(call.wait(), &error);
  forget_service_after(error);
  g_clear_error(&error);
  return ok;
}

void service_clear(const std::string& name, std::chrono::milliseconds timeout) {
  TimedCall call(timeout);
  secret_password_clear(schema(), call.cancellable(), &TimedCall::done, &call, "service",
                        kAppId.data(), "account", name.c_str(), nullptr);
  GError* error = nullptr;
  secret_password_clear_finish(call.wait(), &error);
  forget_service_after(error);
  g_clear_error(&error);
}

int write_fully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

fs::path secret_file(const SecretOptions& options, const std::string& name) {
  return options.data_dir / "secrets" / name;
}

std::optional<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (n != 0 || !framing::valid_utf8(content)) return std::nullopt;
  return content;
}

Result<Unit> write_file(const fs::path& path, const std::string& value) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return Result<Unit>::error("no folder");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Result<Unit>::error(ec.message());
  while (::chmod(folder.c_str(), 0700) != 0 && errno == EINTR) {
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Result<Unit>::error(std::strerror(errno));
  const int e = write_fully(fd, value);
  if (::close(fd) != 0 && e == 0) return Result<Unit>::error(std::strerror(errno));
  if (e != 0) return Result<Unit>::error(std::strerror(e));
  return Unit{};
}

}  // namespace

Result<std::optional<std::string>> secret_get(const std::string& name,
                                              const SecretOptions& options) {
  if (auto v = service_lookup(name, options.service_timeout))
    return std::optional<std::string>(std::move(v));
  return read_file(secret_file(options, name));
}

Result<Unit> secret_set(const std::string& name, const std::string& value,
                        const SecretOptions& options) {
  if (service_store(name, value, options.service_timeout)) {
    ::unlink(secret_file(options, name).c_str());
    return Unit{};
  }
  return write_file(secret_file(options, name), value);
}

Result<Unit> secret_remove(const std::string& name, const SecretOptions& options) {
  service_clear(name, options.service_timeout);
  ::unlink(secret_file(options, name).c_str());
  return Unit{};
}

}  // namespace kestrun::desktop
