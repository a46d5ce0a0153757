#pragma once
// Whether a usable helper is installed, and installing it through pkexec when it is not.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"
#include "helper_client/client.h"
#include "kestrun/version.h"

namespace kestrun::desktop {

struct InstallOptions {
  HelperClientOptions client;
  std::filesystem::path install_dir{std::string(layout::kInstallDir)};
  // The folder holding the shipped files; empty means the running executable's folder.
  std::filesystem::path app_folder;
  uid_t uid = ::getuid();
  std::chrono::milliseconds wait_total{10000};
  std::chrono::milliseconds wait_step{250};
};

// Why an installed path is not trusted, or nullopt when it is (root-owned, no group/other write,
// not a symbolic link).
std::optional<std::string> untrusted_path(const std::filesystem::path& path);

// Whether a helper that answered `hello` with `status` is the one this shell ships: same version
// and protocol revision, else it is stale and gets installed again.
bool helper_current(const wire::Status& status, std::string_view version = kHelperVersion,
                    unsigned protocol = kProtocolRevision);

bool helper_ready(const InstallOptions& options = {});

Result<std::filesystem::path> locate_shipped(std::string_view name,
                                             const InstallOptions& options = {});

// true: ready; false: the user refused the authorisation; error: the installation failed.
Result<bool> prepare_helper(const InstallOptions& options = {});

}  // namespace kestrun::desktop
