#pragma once
// `install` and `uninstall`: the helper and the engine copied into a root-owned directory, a
// systemd unit that runs `kestrun-helper service`, and the wait until that service answers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrun/layout.h"

namespace kestrun::helper {

struct InstallPaths {
  std::string opt_dir{layout::kInstallDir};
  std::string unit_file{layout::kUnitFile};
  std::string systemd_marker = "/run/systemd/system";
  std::string socket{layout::kSocketPath};
  std::string state_dir{layout::kStateDir};
  std::string helper() const { return opt_dir + "/" + std::string(layout::kHelperName); }
  std::string engine() const { return opt_dir + "/" + std::string(layout::kEngineName); }
  std::string users() const { return opt_dir + "/" + std::string(layout::kUsersName); }
};

struct CommandResult {
  int spawn_error = 0;  // errno when the program could not be run
  bool success = false;
  std::string stderr_text;
};
using CommandRunner = std::function<CommandResult(const std::vector<std::string>& argv)>;

// Runs argv[0] from the search path with standard output discarded and standard error captured.
CommandResult run_command(const std::vector<std::string>& argv);

// "systemctl" "enable" "<unit>"
std::string quote_command(const std::vector<std::string>& argv);
// Nothing on success, else the message of a failed systemctl call.
std::optional<std::string> checked(const CommandRunner& run, const std::vector<std::string>& argv);

std::string unit_text();

// Copies source over target through a new file beside it (owner root, mode 0755, then renamed);
// does nothing when both name the same file. Returns the failure message.
std::optional<std::string> install_file(const std::string& source, const std::string& target);

struct InstallEnv {
  InstallPaths paths;
  CommandRunner run = run_command;
  std::optional<unsigned> authorising_uid;  // PKEXEC_UID, else SUDO_UID
};

// Nothing on success, else the message of the first failing step.
std::optional<std::string> install(const InstallEnv& env);
// Fails only when not run as root.
std::optional<std::string> uninstall(const InstallEnv& env);

// The process-level modes: exit statuses and messages on standard error.
int run_install();
int run_uninstall();

}  // namespace kestrun::helper
