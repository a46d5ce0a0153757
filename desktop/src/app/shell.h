#pragma once

namespace kestrun::desktop {

// The program's entry: builds the shell and runs it; returns the exit status.
int run(int argc, char** argv);

}  // namespace kestrun::desktop
