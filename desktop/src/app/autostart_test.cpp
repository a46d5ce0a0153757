/*
 * Tests the autostart helpers: the entry text, Exec quoting for paths with special characters, and
 * a full cycle of enable, read back, enable again, disable and disable again in a temporary
 * folder. A last test checks how autostart_entry_path follows XDG_CONFIG_HOME and HOME.
 */
#include "app/autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kestrun::desktop {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, EntryStartsTheProgramMinimized) {
  const std::string entry = autostart_entry("/opt/Kestrun/kestrun-desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/Kestrun/kestrun-desktop\" --minimized\n"), std::string::npos);
}

TEST(Autostart, ExecQuotingOfOddPaths) {
  // `$` and `"` get a backslash inside the quotes; that backslash is doubled by value escaping.
  EXPECT_NE(autostart_entry("/a b/$x\"y%z").find("Exec=\"/a b/\\\\$x\\\\\"y%%z\" --minimized\n"),
            std::string::npos);
}

TEST(Autostart, EnableDisableIsEnabled) {
  const fs::path dir =
      fs::temp_directory_path() / ("kestrun-autostart-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path entry = dir / "autostart" / "kestrun-desktop.desktop";
  EXPECT_FALSE(autostart_is_enabled(entry));
  // The autostart folder does not exist yet here, so enable must create it.
  ASSERT_TRUE(autostart_enable(entry, "/usr/bin/kestrun-desktop").ok());
  EXPECT_TRUE(autostart_is_enabled(entry));
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  // The written file must match autostart_entry byte for byte.
  EXPECT_EQ(text.str(), autostart_entry("/usr/bin/kestrun-desktop"));
  // Enabling again replaces the existing file without error.
  ASSERT_TRUE(autostart_enable(entry, "/usr/bin/kestrun-desktop").ok()) << "enabling twice";
  ASSERT_TRUE(autostart_disable(entry).ok());
  EXPECT_FALSE(autostart_is_enabled(entry));
  EXPECT_TRUE(autostart_disable(entry).ok()) << "disabling when not enabled";
  fs::remove_all(dir);
}

TEST(Autostart, EntryPathFollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(*autostart_entry_path(), fs::path("/cfg/autostart/kestrun-desktop.desktop"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*autostart_entry_path(), fs::path("/home/u/.config/autostart/kestrun-desktop.desktop"));
}

}  // namespace
}  // namespace kestrun::desktop
