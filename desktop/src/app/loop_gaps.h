#pragma once
// For tests and benchmarks only (with --automation): with KESTRUN_LOOP_GAPS=<file> the shell
// appends, once a second, "<monotonic ms> <longest gap>": the longest time in that second between
// two turns of the main loop on a 10 ms timer, in milliseconds. A frozen window shows there.

namespace kestrun::desktop {

void record_main_loop_gaps(const char* file);

}  // namespace kestrun::desktop
