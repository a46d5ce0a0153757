#pragma once
// The page's few secrets: the Secret Service first, a private file per secret when it does not
// answer.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace kestrun::desktop {

// A locked keyring can wait forever on an unlock prompt; past this the file is used.
inline constexpr std::chrono::milliseconds kSecretServiceTimeout{5000};

// 1 to 64 characters from A-Z, a-z, 0-9, ".", "_", "-"; not "." or "..".
bool secret_name_valid(std::string_view name);

// $XDG_DATA_HOME/<app id>, else ~/.local/share/<app id> (layout::kAppId).
Result<std::filesystem::path> app_data_dir();

struct SecretOptions {
  std::filesystem::path data_dir;  // the app data directory
  std::chrono::milliseconds service_timeout{kSecretServiceTimeout};
};

Result<std::optional<std::string>> secret_get(const std::string& name,
                                              const SecretOptions& options);
Result<Unit> secret_set(const std::string& name, const std::string& value,
                        const SecretOptions& options);
Result<Unit> secret_remove(const std::string& name, const SecretOptions& options);

}  // namespace kestrun::desktop
