/*
 * Dispatches the helper's command line on its first argument to the service, install or uninstall
 * runner, or prints the version; anything else prints usage to stderr.
 */
#include "cli.h"

#include <cstdio>
#include <string_view>

#include "install/install.h"
#include "kestrun/version.h"
#include "server.h"

namespace kestrun::helper {

int run_cli(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "service") return run_service();
  if (mode == "install") return run_install();
  if (mode == "uninstall") return run_uninstall();
  if (mode == "version") {
    std::printf("%.*s\n", static_cast<int>(kHelperVersion.size()), kHelperVersion.data());
    return 0;
  }
  (void)std::fputs("usage: kestrun-helper service | install | uninstall | version\n", stderr);
  // A missing or unknown mode exits with status 2.
  return 2;
}

}  // namespace kestrun::helper
