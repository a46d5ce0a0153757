#pragma once

namespace kestrun::helper {

// `kestrun-helper <mode>`: only the first argument is read. Returns the exit status.
int run_cli(int argc, char** argv);

}  // namespace kestrun::helper
