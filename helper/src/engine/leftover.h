#pragma once
// The engine must never outlive its helper. It dies with it (a parent-death signal), and the
// engine's id is kept under the runtime folder, so that a helper start ends what a previous run
// left: only that process, known by its id and its start time, running the installed engine.

#include <sys/types.h>

#include <string>

namespace kestrun::helper {

// Where the record lives: the runtime folder's "engine" (tests give another path).
std::string engine_record_path();
// Writes "<pid> <start time>" for a just-started engine; removes the record.
void record_engine(pid_t pid);
void forget_engine();
// Ends (SIGKILL) and waits out the engine a previous run recorded, if that very process still runs
// `engine_path`; removes the record. True when one was ended.
bool end_leftover_engine(const std::string& record_path, const std::string& engine_path);

// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), or 0.
unsigned long long process_start_time(pid_t pid);

}  // namespace kestrun::helper
