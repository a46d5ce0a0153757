// Secrets against a real Secret Service: gnome-keyring on the private bus that
// dbus-run-session gives this suite.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "secrets/secrets.h"

namespace kestrun::desktop {
namespace {

namespace fs = std::filesystem;

bool secret_service_on_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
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

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
    root_ = fs::temp_directory_path() / ("kestrun-keyring-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "home" / "data").c_str(), 1);
    options_.data_dir = *app_data_dir();
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  void start_keyring() {
    FILE* p = ::popen(
        "printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1", "r");
    ASSERT_NE(p, nullptr);
    ::pclose(p);
    for (int i = 0; i < 100 && !secret_service_on_bus(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(secret_service_on_bus()) << "gnome-keyring-daemon did not come up";
  }
  fs::path file(const char* name) const { return options_.data_dir / "secrets" / name; }

  fs::path root_;
  SecretOptions options_;
};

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

}  // namespace
}  // namespace kestrun::desktop
