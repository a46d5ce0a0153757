#pragma once
// The command table the page reaches through the bridge: names, strict argument decoding, and
// whether a command runs at once on the receiving thread or as a task off the main thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply.h"
#include "bridge/result.h"
#include "helper_client/tunnel.h"
#include "secrets/secrets.h"

namespace kestrun::desktop {

// Everything the commands reach outside the process, replaceable in tests.
struct Services {
  HelperCall helper;
  std::function<Result<bool>()> prepare_helper;
  std::function<Result<std::filesystem::path>()> app_data_dir;
  std::chrono::milliseconds secret_timeout{kSecretServiceTimeout};
  std::function<std::optional<std::uint64_t>(std::string, std::uint16_t, std::uint64_t)> ping;
  std::function<std::string()> device_name;
  std::function<std::optional<std::string>(const std::string&)> open_url;
  std::function<void(const std::string&, const std::string&, const std::string&)> set_tray_labels;
  std::function<Result<std::filesystem::path>()> autostart_entry;
  std::function<Result<std::string>()> autostart_program;

  static Services real();
};

struct BoundCommand {
  bool immediate = false;  // runs on the thread that received the call
  std::function<Reply()> run;
};

enum class ArgKind { kText, kU16, kU32, kTunnel };
// "text", "u16", "u32", "tunnel": the kinds the command contract with the page names.
std::string_view arg_kind_name(ArgKind kind);

struct ArgShape {
  std::string_view name;
  ArgKind kind;
};

struct CommandShape {
  std::string_view name;
  std::vector<ArgShape> args;  // decoded in this order; the first refusal is the answer
};

// The registered commands in table order: what the page may call, with which arguments.
std::vector<CommandShape> command_shapes();

// Decodes the arguments and binds the command; an unknown name or a missing or mistyped
// argument is refused here, before anything runs.
Result<BoundCommand> bind_command(std::string_view name, const nlohmann::json& args,
                                  const Services& services);

// Runs a bound command's work, turning an escaped exception into "backend".
Reply run_guarded(const BoundCommand& command);

}  // namespace kestrun::desktop
