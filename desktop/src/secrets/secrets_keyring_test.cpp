// Secrets against a real Secret Service: gnome-keyring on the private bus that
// dbus-run-session gives this suite.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "secrets/secrets.h"

namespace kestrun::desktop {
namespace {

namespace fs = std::filesystem;

// Asks the bus daemon whether any connection owns the Secret Service name; a missing bus or a
// failed call counts as no.
bool secret_service_on_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // The 2000 ms limit keeps a bus that has stopped answering from hanging the check.
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  g_object_unref(bus);
  return owned;
}

// Stands in for the desktop's unlock dialog: takes every prompt the keyring opens and never
// answers it, like a dialog nobody clicks.
class SilentPrompter {
 public:
  // Blocks until run has tried to take the prompter's name, so owns_name is meaningful as soon as
  // the constructor returns, and loop_ already exists.
  SilentPrompter() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return state_ != 0; });
  }
  // Quitting the loop lets run release the held invocations and the connection before the join.
  ~SilentPrompter() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // True only when RequestName made this connection the primary owner.
  bool owns_name() const { return state_ == 1; }

 private:
  void run() {
    // A private context pushed as the thread default, so the connection's incoming calls are
    // dispatched by this thread's loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = nullptr;
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      // A connection of its own rather than the shared session bus, so the name it takes and the
      // object it registers go away when it is closed.
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    // Describes the methods the keyring daemon calls on a system prompter, enough for the daemon
    // to reach them.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.gnome.keyring.internal.Prompter'>"
        "<method name='BeginPrompting'><arg type='o' direction='in'/></method>"
        "<method name='PerformPrompt'><arg type='o' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='s' direction='in'/></method>"
        "<method name='StopPrompting'><arg type='o' direction='in'/></method>"
        "</interface></node>",
        nullptr);
    // Only the method-call handler is set. Each invocation is stored in held_ with no reply, which
    // leaves the daemon waiting.
    static const GDBusInterfaceVTable kVtable = {
        // Keep the call and never reply: the prompt stays open.
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer held) {
          static_cast<std::vector<GDBusMethodInvocation*>*>(held)->push_back(invocation);
        },
        nullptr,
        nullptr,
        {}};
    bool owned = false;
    if (bus) {
      g_dbus_connection_register_object(bus, "/org/gnome/keyring/Prompter", node->interfaces[0],
                                        &kVtable, &held_, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      guint reply = 0;
      if (r) {
        g_variant_get(r, "(u)", &reply);
        g_variant_unref(r);
      }
      owned = reply == 1;  // primary owner
    }
    {
      std::lock_guard lock(mutex_);
      // The state is published under the mutex before the notify, matching the constructor's wait
      // predicate.
      state_ = owned ? 1 : 2;
    }
    ready_.notify_all();
    // Serves calls until the destructor quits the loop.
    g_main_loop_run(loop_);
    // The held invocations, never answered, are released only after the loop has stopped.
    for (auto* invocation : held_) g_object_unref(invocation);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  int state_ = 0;  // 0 starting, 1 owns the prompter's name, 2 failed
  GMainLoop* loop_ = nullptr;
  std::vector<GDBusMethodInvocation*> held_;
};

// The process that owns the Secret Service's name, or 0.
pid_t keyring_pid() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 0;
  // A failed call leaves pid at 0.
  guint pid = 0;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r) {
    g_variant_get(r, "(u)", &pid);
    g_variant_unref(r);
  }
  g_object_unref(bus);
  return static_cast<pid_t>(pid);
}

// Ends every keyring daemon on this bus, so the next call starts one that finds the stored
// keyring locked, as after a new login without the keyring's password.
bool stop_keyring() {
  // Up to 200 rounds of 50 ms, about 10 s. Each round signals whichever process owns the name now,
  // which may differ from the last round's, until no one owns it.
  for (int i = 0; i < 200 && secret_service_on_bus(); ++i) {
    // pid > 1 keeps a failed lookup, which gives 0, and init from ever getting the signal.
    if (const pid_t pid = keyring_pid(); pid > 1) ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !secret_service_on_bus();
}

// Runs `call` on a thread of its own and gives up waiting after `limit`, so a call that hangs
// fails the test instead of stopping the suite.
template <typename T>
std::optional<T> within(std::chrono::milliseconds limit, std::function<T()> call) {
  // The promise is shared with the detached thread, so it stays valid if this function gives up
  // and returns first.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // Detached, so a hung call is simply left behind; that is why everything it captures must be a
  // copy.
  std::thread([promise, call = std::move(call)] { promise->set_value(call()); }).detach();
  // On a time-out this returns nullopt, while the thread keeps running and later sets a promise
  // nobody reads.
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
    // Each run gets its own home, runtime and data folders under the temp directory, named by
    // process id.
    root_ = fs::temp_directory_path() / ("kestrun-keyring-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "home" / "data").c_str(), 1);
    // app_data_dir now follows the XDG_DATA_HOME set just above, so the file fallback lands under
    // root_.
    options_.data_dir = *app_data_dir();
    // A keyring the bus starts on demand must live in this test's home, not the user's.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    // Only these three variables are sent to the bus daemon, and services it activates later
    // inherit them.
    GVariantBuilder env;
    g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"})
      g_variant_builder_add(&env, "{ss}", name, std::getenv(name));
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                              g_variant_new("(a{ss})", &env), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
    g_object_unref(bus);
  }
  void TearDown() override {
    std::error_code ignored;  // a keyring daemon may still be writing in there
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  // The daemon reads its unlock password from standard input, so the test keyring uses a known
  // password. After that, up to 100 rounds of 50 ms wait for the daemon's name to appear on the
  // bus.
  void start_keyring() {
    FILE* p = ::popen(
        "printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1", "r");
    ASSERT_NE(p, nullptr);
    ::pclose(p);
    for (int i = 0; i < 100 && !secret_service_on_bus(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(secret_service_on_bus()) << "gnome-keyring-daemon did not come up";
  }
  // The path where the file fallback would put a secret, used to check whether the fallback was
  // taken.
  fs::path file(const char* name) const { return options_.data_dir / "secrets" / name; }

  fs::path root_;
  SecretOptions options_;
};

// With a running service, a set leaves no file and a second set replaces the value. An unknown
// name reads as nothing, and remove clears the value.
TEST_F(Keyring, StoresInTheSecretServiceNotInFiles) {
  start_keyring();
  ASSERT_TRUE(secret_set("accessKey", "KST-AAAA-BBBB-CCCC", options_).ok());
  EXPECT_FALSE(fs::exists(file("accessKey")));
  EXPECT_EQ(*secret_get("accessKey", options_), std::optional<std::string>("KST-AAAA-BBBB-CCCC"));
  ASSERT_TRUE(secret_set("accessKey", "KST-DDDD-EEEE-FFFF", options_).ok());
  EXPECT_EQ(*secret_get("accessKey", options_), std::optional<std::string>("KST-DDDD-EEEE-FFFF"))
      << "replaced";
  EXPECT_EQ(*secret_get("deviceId", options_), std::nullopt);
  ASSERT_TRUE(secret_remove("accessKey", options_).ok());
  EXPECT_EQ(*secret_get("accessKey", options_), std::nullopt);
}

// While the bus address points nowhere, every service call fails and the file is used. Once the
// address is restored and a daemon is started, the next set moves the value into the service and
// deletes the file.
TEST_F(Keyring, AFileWrittenWhileAbsentGoesOnceTheServiceIsBack) {
  // The bus would start a locked keyring on demand, so "absent" is a session without a bus.
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrun-no-bus", 1);
  ASSERT_TRUE(secret_set("wgPrivateKey", "key-while-absent", options_).ok());
  ASSERT_TRUE(fs::exists(file("wgPrivateKey")));
  EXPECT_EQ(*secret_get("wgPrivateKey", options_), std::optional<std::string>("key-while-absent"));

  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  start_keyring();
  ASSERT_TRUE(secret_set("wgPrivateKey", "key-in-service", options_).ok());
  EXPECT_FALSE(fs::exists(file("wgPrivateKey")));
  EXPECT_EQ(*secret_get("wgPrivateKey", options_), std::optional<std::string>("key-in-service"));
}

// A file written behind the service's back is not read while the service answers, and remove
// deletes both copies.
TEST_F(Keyring, TheServiceWinsOverALeftoverFile) {
  start_keyring();
  ASSERT_TRUE(secret_set("proxyLinks", "from-service", options_).ok());
  fs::create_directories(file("proxyLinks").parent_path());
  std::ofstream(file("proxyLinks")) << "stale";
  EXPECT_EQ(*secret_get("proxyLinks", options_), std::optional<std::string>("from-service"));
  ASSERT_TRUE(secret_remove("proxyLinks", options_).ok());
  EXPECT_FALSE(fs::exists(file("proxyLinks")));
  EXPECT_EQ(*secret_get("proxyLinks", options_), std::nullopt);
}

// Three bytes with a NUL in the middle must come back whole from the service, not from the file.
TEST_F(Keyring, KeepsAValueWithANulWhole) {
  start_keyring();
  const std::string value("a\0b", 3);
  ASSERT_TRUE(secret_set("proxyLinks", value, options_).ok());
  EXPECT_FALSE(fs::exists(file("proxyLinks"))) << "went to the file, not the keyring";
  EXPECT_EQ(*secret_get("proxyLinks", options_), std::optional<std::string>(value));
}

// A locked collection whose unlock prompt is never answered: every call answers within its
// time-out (plus a little for the file) and uses the file, in a row and overlapping.
TEST_F(Keyring, ALockedCollectionNeverHoldsACallPastItsTimeOut) {
  // Stored while the keyring is unlocked, so that the stored keyring exists when a later daemon
  // finds it locked.
  start_keyring();
  ASSERT_TRUE(secret_set("accessKey", "stored-before-the-lock", options_).ok());
  ASSERT_FALSE(fs::exists(file("accessKey")));
  ASSERT_TRUE(stop_keyring());
  // Takes the system prompter's name, so the unlock prompt the new daemon opens is never answered.
  SilentPrompter prompter;
  ASSERT_TRUE(prompter.owns_name());
  // A 1 s service time-out plus 2 s for the file work is the most any single call may take here.
  options_.service_timeout = std::chrono::milliseconds(1000);
  const auto limit = options_.service_timeout + std::chrono::milliseconds(2000);

  // The calls copy what they use: one that hangs may outlive this test.
  using Got = Result<std::optional<std::string>>;
  const SecretOptions options = options_;
  // Six calls in a row: each set must land in the file, and each get must return that same value.
  for (int i = 0; i < 6; ++i) {
    const std::string value = "in-a-row-" + std::to_string(i);
    const auto set =
        within<bool>(limit, [=] { return secret_set("accessKey", value, options).ok(); });
    ASSERT_TRUE(set) << "secret_set " << i << " did not answer in time";
    EXPECT_TRUE(*set);
    EXPECT_TRUE(fs::exists(file("accessKey")));
    const auto got = within<Got>(limit, [=] { return secret_get("accessKey", options); });
    ASSERT_TRUE(got) << "secret_get " << i << " did not answer in time";
    ASSERT_TRUE(got->ok());
    EXPECT_EQ(got->value(), std::optional<std::string>(value));
  }

  // Six threads at once, each with its own name, so calls overlap on the keyring thread and each
  // must still time out on its own.
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 6; ++i) {
    calls.push_back(std::async(std::launch::async, [=]() -> std::string {
      const std::string name = "overlap" + std::to_string(i);
      const std::string value = "value-" + std::to_string(i);
      if (!within<bool>(limit, [=] { return secret_set(name, value, options).ok(); }))
        return name + ": secret_set did not answer in time";
      const auto got = within<Got>(limit, [=] { return secret_get(name, options); });
      if (!got) return name + ": secret_get did not answer in time";
      if (!got->ok() || got->value() != std::optional<std::string>(value))
        return name + ": wrong value";
      if (!within<bool>(limit, [=] { return secret_remove(name, options).ok(); }))
        return name + ": secret_remove did not answer in time";
      return "";
    }));
  }
  // An empty string means every step of that thread finished in time with the right value; any
  // other text names the failure.
  for (auto& call : calls) EXPECT_EQ(call.get(), "");
}

// A service that stops answering in the middle (here: stopped by a signal) holds no call
// past its time-out either; the calls use the file.
TEST_F(Keyring, AServiceThatStopsAnsweringHoldsNoCallPastItsTimeOut) {
  start_keyring();
  ASSERT_TRUE(secret_set("accessKey", "in-service", options_).ok());
  const pid_t daemon = keyring_pid();
  ASSERT_GT(daemon, 1);
  // SIGSTOP freezes the daemon but keeps its name on the bus, so calls are sent and never
  // answered.
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  options_.service_timeout = std::chrono::milliseconds(1000);
  const auto limit = options_.service_timeout + std::chrono::milliseconds(2000);
  const SecretOptions options = options_;
  std::vector<std::future<std::string>> calls;
  // Four overlapping callers with distinct names, each needing the file for both set and get.
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [=]() -> std::string {
      const std::string name = "quiet" + std::to_string(i);
      if (!within<bool>(limit, [=] { return secret_set(name, "v", options).ok(); }))
        return name + ": secret_set did not answer in time";
      const auto got = within<Result<std::optional<std::string>>>(
          limit, [=] { return secret_get(name, options); });
      if (!got) return name + ": secret_get did not answer in time";
      if (!got->ok() || got->value() != std::optional<std::string>("v"))
        return name + ": wrong value";
      return "";
    }));
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), "");
  ::kill(daemon, SIGCONT);
  // The daemon is resumed first so that the SIGTERM in stop_keyring can take effect.
  EXPECT_TRUE(stop_keyring());
}

}  // namespace
}  // namespace kestrun::desktop
