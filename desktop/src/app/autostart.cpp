/*
 * Manages an XDG autostart entry that starts the program with --minimized at login.
 * autostart_entry_path picks the file location from the environment. autostart_program picks what
 * to start. autostart_entry builds the file text, with Exec quoted in two passes. Enable writes
 * the file in one replacement, disable deletes it, and is_enabled checks whether a regular file is
 * there.
 */
#include "app/autostart.h"

#include <cstdlib>

#include "kestrun/posix/errno_text.h"
#include "kestrun/posix/replace_file.h"

namespace kestrun::desktop {

namespace fs = std::filesystem;

Result<fs::path> autostart_entry_path() {
  fs::path base;
  // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise $HOME/.config is used, and
  // with neither set the result is an error.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    return Result<fs::path>::error("no home directory");
  }
  return base / "autostart" / "kestrun-desktop.desktop";
}

std::string autostart_entry(std::string_view program) {
  // Exec quoting: inside double quotes escape " ` $ \ with a backslash; then the key's value
  // escaping doubles every backslash again, and field codes need %%.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // Second pass, over the quoted text: each backslash is doubled and each % becomes %%. For
  // example, /a$b becomes "/a\$b" after the first pass and "/a\\$b" after this one.
  for (char c : quoted) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '%')
      value += "%%";
    else
      value += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Kestrun\n"
         "Comment=Kestrun VPN for macOS, Windows and Linux\n"
         "Exec=" +
         value +
         " --minimized\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<std::string> autostart_program() {
  // A non-empty APPIMAGE wins over the executable's own path.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage)
    return std::string(appimage);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<std::string>::error(ec.message());
  return exe.string();
}

Result<Unit> autostart_enable(const fs::path& entry, std::string_view program) {
  std::error_code ec;
  // Making the folder first is needed on a fresh profile where autostart does not exist yet. This
  // does not fail when the folder is already there.
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return Result<Unit>::error(ec.message());
  // A session starting meanwhile reads the old entry or the new one, never half of one.
  if (const int err = posix::replace_file(entry.string(), autostart_entry(program), 0644))
    return Result<Unit>::error("cannot write " + entry.string() + ": " + posix::errno_text(err));
  return Unit{};
}

Result<Unit> autostart_disable(const fs::path& entry) {
  std::error_code ec;
  // Removing a file that does not exist gives no error, so disabling twice succeeds.
  fs::remove(entry, ec);
  if (ec) return Result<Unit>::error(ec.message());
  return Unit{};
}

bool autostart_is_enabled(const fs::path& entry) {
  std::error_code ec;
  // Any error, or a non-file such as a folder at that path, counts as not enabled.
  return fs::is_regular_file(entry, ec);
}

}  // namespace kestrun::desktop
