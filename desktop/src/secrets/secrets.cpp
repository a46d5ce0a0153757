/*
 * Keeps the page's named secrets in the Secret Service through libsecret, and falls back to one
 * private file per name when the service does not answer in time. Each libsecret call is started
 * on a single keyring thread, and ServiceCall makes the caller wait for it no longer than the
 * time-out. secret_get tries the service before the file, secret_set deletes the file once the
 * service has taken the value, and secret_remove clears both. File access goes through a secrets
 * folder that is opened without following links and checked for the user's ownership.
 */
#include "secrets/secrets.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "kestrun/framing.h"
#include "kestrun/layout.h"
#include "kestrun/mutex.h"
#include "kestrun/posix/fd.h"

namespace kestrun::desktop {

namespace fs = std::filesystem;
using layout::kAppId;
using posix::Fd;

// Only ASCII letters, digits, '.', '_' and '-' are accepted, so a valid name can never hold '/'
// and always names a single entry inside the secrets folder.
bool secret_name_valid(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  // Allowed characters, but the folder itself and its parent, not a file in it.
  if (name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> app_data_dir() {
  // An empty or relative XDG_DATA_HOME is ignored, since its first character must be '/'.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return fs::path(xdg) / kAppId;
  }
  // HOME is tried before the password database, and an empty HOME counts as unset.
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

// Built once on first use through a function-local static, then shared by every lookup, store and
// clear.
const SecretSchema* schema() {
  static const SecretSchema definition = [] {
    SecretSchema s{};
    s.name = kAppId.data();
    // Match items by their attributes whatever schema name stored them.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The entry with a null name ends the attribute list for libsecret.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &definition;
}

// Every libsecret call runs on one thread that lives as long as the process and never stops
// iterating its main context. A caller waits for its call no longer than its time-out: a
// prompt nobody answers or a service that went quiet keeps only that thread's call pending.
GMainContext* keyring_context() {
  // Created on first use. The detached thread pushes the context as its thread default, so async
  // calls started by work running there send their callbacks back to this thread.
  static GMainContext* const context = [] {
    GMainContext* c = g_main_context_new();
    std::thread([c] {
      g_main_context_push_thread_default(c);
      while (true) g_main_context_iteration(c, TRUE);
    }).detach();
    return c;
  }();
  return context;
}

// Hands work to the keyring thread and returns at once. The function moves into a heap copy, which
// the destroy notify deletes after its single run (G_SOURCE_REMOVE).
void on_keyring_thread(std::function<void()> work) {
  g_main_context_invoke_full(
      keyring_context(), G_PRIORITY_DEFAULT,
      [](gpointer w) -> gboolean {
        (*static_cast<std::function<void()>*>(w))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer w) { delete static_cast<std::function<void()>*>(w); });
}

// ok reports success; value is set only by a lookup that found valid UTF-8 text.
struct Outcome {
  bool ok = false;
  std::optional<std::string> value;
};

// The waiting caller and the keyring thread share this object, and the caller may give up and
// return while libsecret still holds a reference. The object therefore lives until the last of the
// two releases it.
class ServiceCall {
 public:
  using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;
  using Finish = std::function<Outcome(GAsyncResult*)>;  // runs on the keyring thread

  // Starts the call on the keyring thread; a failed outcome once `timeout` has passed.
  static Outcome run(std::chrono::milliseconds timeout, Start start, Finish finish) {
    auto call = std::make_shared<ServiceCall>(std::move(finish));
    on_keyring_thread([call, start = std::move(start)] {
      // A heap-held extra reference travels as the callback's user data; done adopts it and frees
      // it.
      start(call->cancellable_, &ServiceCall::done, new std::shared_ptr<ServiceCall>(call));
    });
    if (auto outcome = call->wait(timeout)) return *outcome;
    // After a time-out the call is cancelled on the keyring thread, where it lives. Its callback
    // still runs and completes the ServiceCall that nobody is waiting on any more.
    on_keyring_thread([call] { g_cancellable_cancel(call->cancellable_); });
    // A default Outcome reads as failure, which sends the caller to the file.
    return Outcome{};
  }

  explicit ServiceCall(Finish finish)
      : finish_(std::move(finish)), cancellable_(g_cancellable_new()) {}
  ~ServiceCall() { g_object_unref(cancellable_); }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;

 private:
  // The outcome, or nothing when the call has not finished within `timeout`.
  std::optional<Outcome> wait(std::chrono::milliseconds timeout) EXCLUDES(mutex_) {
    // A fixed deadline rather than a relative wait, so spurious wake-ups do not stretch the total
    // time past the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const MutexLock lock(mutex_);
    while (!finished_) {
      // finished_ is checked again because done may have set it just as the wait ran out.
      if (finished_cv_.wait_until(mutex_, deadline) == std::cv_status::timeout && !finished_)
        return std::nullopt;
    }
    return outcome_;
  }

  static void done(GObject*, GAsyncResult* result, gpointer data) {
    // Adopting the heap reference frees it on return. If the caller has already left, this may
    // destroy the ServiceCall.
    const std::unique_ptr<std::shared_ptr<ServiceCall>> hold(
        static_cast<std::shared_ptr<ServiceCall>*>(data));
    ServiceCall& self = **hold;
    self.finish(self.finish_(result));
  }

  // The outcome is set under the lock, and the notify comes after unlocking, so the woken waiter
  // can take the lock at once.
  void finish(Outcome outcome) EXCLUDES(mutex_) {
    {
      const MutexLock lock(mutex_);
      outcome_ = std::move(outcome);
      finished_ = true;
    }
    finished_cv_.notify_all();
  }

  Finish finish_;
  GCancellable* cancellable_;
  Mutex mutex_;
  std::condition_variable_any finished_cv_;
  bool finished_ GUARDED_BY(mutex_) = false;
  Outcome outcome_ GUARDED_BY(mutex_);
};

// libsecret keeps one service proxy for the process; after a failure (no service yet, a bus
// that went away) drop it so a service that starts later is found by the next call.
void forget_service_after(GError** error) {
  // The proxy is dropped only on failure, but the error is cleared in both cases, so callers never
  // free it themselves.
  if (*error) secret_service_disconnect();
  g_clear_error(error);
}

// Returns nullopt both when nothing is stored and when the service failed or timed out, which lets
// secret_get fall back to the file.
std::optional<std::string> service_lookup(const std::string& name,
                                          std::chrono::milliseconds timeout) {
  return ServiceCall::run(
             timeout,
             [name](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
               // name is captured by copy because after a time-out the caller returns while this
               // start may still be queued.
               secret_password_lookup(schema(), cancellable, done, data, "service", kAppId.data(),
                                      "account", name.c_str(), nullptr);
             },
             [](GAsyncResult* result) {
               GError* error = nullptr;
               SecretValue* value = secret_password_lookup_binary_finish(result, &error);
               forget_service_after(&error);
               Outcome outcome;
               if (!value) return outcome;
               gsize length = 0;
               const gchar* bytes = secret_value_get(value, &length);
               // The bytes are copied with their length before the SecretValue is released, so
               // embedded NULs survive.
               std::string text(bytes, length);
               secret_value_unref(value);
               // A stored value that is not valid UTF-8 counts as a miss.
               if (framing::valid_utf8(text)) outcome = {true, std::move(text)};
               return outcome;
             })
      .value;
}

// True only when the service confirmed the store within the time-out.
bool service_store(const std::string& name, const std::string& value,
                   std::chrono::milliseconds timeout) {
  return ServiceCall::run(
             timeout,
             [name, value](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
               // The value's length is passed: a NUL inside it is part of it.
               SecretValue* secret =
                   secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
               // Only a display label: lookups and clears match on the service and account
               // attributes.
               const std::string label = "Kestrun " + name;
               secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            secret, cancellable, done, data, "service",
                                            kAppId.data(), "account", name.c_str(), nullptr);
               secret_value_unref(secret);
             },
             [](GAsyncResult* result) {
               GError* error = nullptr;
               const bool ok = secret_password_store_finish(result, &error);
               forget_service_after(&error);
               return Outcome{ok, std::nullopt};
             })
      .ok;
}

// The outcome is ignored, because secret_remove deletes the file whatever the service did.
void service_clear(const std::string& name, std::chrono::milliseconds timeout) {
  ServiceCall::run(
      timeout,
      [name](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_clear(schema(), cancellable, done, data, "service", kAppId.data(),
                              "account", name.c_str(), nullptr);
      },
      [](GAsyncResult* result) {
        GError* error = nullptr;
        const bool ok = secret_password_clear_finish(result, &error);
        forget_service_after(&error);
        return Outcome{ok, std::nullopt};
      });
}

// Always <data_dir>/secrets, for example ~/.local/share/<app id>/secrets with the default
// directories.
fs::path secrets_folder(const SecretOptions& options) { return options.data_dir / "secrets"; }

// The secrets folder, opened without following a link: one that is a link, or is not the
// user's, is refused, so no secret is read from or written to where a planted link points.
Result<Fd> open_secrets_folder(const SecretOptions& options) {
  // O_NOFOLLOW refuses a folder whose last component is a symbolic link, and O_DIRECTORY refuses
  // anything that is not a directory.
  Fd fd(::open(secrets_folder(options).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Result<Fd>::error(std::strerror(errno));
  struct stat st {};
  // Ownership is checked on the opened descriptor, so this check and the later openat calls all
  // see the same folder.
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid())
    return Result<Fd>::error("the secrets folder is not the user's");
  return fd;
}

std::optional<std::string> read_file(const SecretOptions& options, const std::string& name) {
  const auto folder = open_secrets_folder(options);
  if (!folder) return std::nullopt;
  // The file is opened relative to the checked folder's descriptor, and O_NOFOLLOW refuses a
  // secret file that is a link.
  const Fd fd(::openat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string content;
  char buf[4096];
  ssize_t n;
  // Reads until end of file and retries reads interrupted by a signal. Any other error ends the
  // loop with n negative.
  while ((n = ::read(fd.get(), buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  // A read error or non-UTF-8 content gives nullopt, the same as a missing file.
  if (n != 0 || !framing::valid_utf8(content)) return std::nullopt;
  return content;
}

Result<Unit> write_file(const SecretOptions& options, const std::string& name,
                        const std::string& value) {
  std::error_code ec;
  // Creates data_dir and the folder when needed; a folder that already exists is not an error.
  fs::create_directories(secrets_folder(options), ec);
  if (ec) return Result<Unit>::error(ec.message());
  const auto folder = open_secrets_folder(options);
  if (!folder) return Result<Unit>::error(folder.error_text());
  // Tightens the folder to owner-only on every write, retrying only on EINTR; any other error ends
  // the loop and the write goes on.
  while (::fchmod(folder->get(), 0700) != 0 && errno == EINTR) {
  }
  // Mode 0600 applies only when the file is new; O_TRUNC empties an old file before any new byte
  // goes in.
  Fd fd(::openat(folder->get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                 0600));
  if (!fd) return Result<Unit>::error(std::strerror(errno));
  // A file that already existed keeps its bits through open: make it private before the value
  // goes in.
  if (::fchmod(fd.get(), 0600) != 0) return Result<Unit>::error(std::strerror(errno));
  // write_all's result is kept as an errno value, so close still runs before that error is
  // reported.
  const int e = framing::write_all(fd.get(), value);
  // release hands the descriptor to this close, so Fd does not close it again. A close error
  // counts only when the write itself succeeded.
  if (::close(fd.release()) != 0 && e == 0) return Result<Unit>::error(std::strerror(errno));
  if (e != 0) return Result<Unit>::error(std::strerror(e));
  return Unit{};
}

// A missing file and a refused folder are both ignored.
void remove_file(const SecretOptions& options, const std::string& name) {
  const auto folder = open_secrets_folder(options);
  if (!folder) return;
  ::unlinkat(folder->get(), name.c_str(), 0);
}

}  // namespace

Result<std::optional<std::string>> secret_get(const std::string& name,
                                              const SecretOptions& options) {
  // A value from the service wins over any file; a miss or a time-out leads to the file.
  if (auto v = service_lookup(name, options.service_timeout))
    return std::optional<std::string>(std::move(v));
  // read_file's nullopt becomes a successful result holding no value, so a missing secret is not
  // an error.
  return read_file(options, name);
}

Result<Unit> secret_set(const std::string& name, const std::string& value,
                        const SecretOptions& options) {
  // Once the service holds the value, the older file copy is removed, so the file cannot serve a
  // stale value when the service later fails to answer.
  if (service_store(name, value, options.service_timeout)) {
    remove_file(options, name);
    return Unit{};
  }
  // The file is written only when the service failed or timed out.
  return write_file(options, name, value);
}

Result<Unit> secret_remove(const std::string& name, const SecretOptions& options) {
  // Both places are cleared, and the result is success whatever either step did.
  service_clear(name, options.service_timeout);
  remove_file(options, name);
  return Unit{};
}

}  // namespace kestrun::desktop
