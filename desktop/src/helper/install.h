#pragma once
// Whether a usable helper is installed, and installing it through pkexec when it is not.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "helper/client.h"
#include "lib/result.h"

namespace kestrun::desktop {

struct InstallOptions {
  HelperClientOptions client;
  std::filesystem::path install_dir = "/opt/kestrun-helper";
  // The folder holding the shipped files; empty means the running executable's folder.
  std::filesystem::path app_folder;
  uid_t uid = ::getuid();
  std::chrono::milliseconds wait_total{10000};
  std::chrono::milliseconds wait_step{250};
};

// Why an installed path is not trusted, or nullopt when it is (root-owned, no group/other write,
// not a symbolic link).
std::optional<std::string> untrusted_path(const std::filesystem::path& path);

// True when `content` (the helper's users file: one decimal uid per line) lists `uid`.
bool uid_listed(std::string_view content, uid_t uid);

bool helper_ready(const InstallOptions& options = {});

Result<std::filesystem::path> locate_shipped(std::string_view name,
                                             const InstallOptions& options = {});

// true: ready; false: the user refused the authorisation; error: the installation failed.
Result<bool> prepare_helper(const InstallOptions& options = {});

}  // namespace kestrun::desktop
