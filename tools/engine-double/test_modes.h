#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kestrun::engine_double {

// Misbehaviours a test asks for through the environment (the helper passes its own on).
struct TestModes {
  std::optional<std::chrono::milliseconds> exit_after;  // KESTRUN_DOUBLE_EXIT_AFTER_MS
  int exit_status = 1;                                  // KESTRUN_DOUBLE_EXIT_STATUS
  bool no_control = false;                              // KESTRUN_DOUBLE_NO_CONTROL
  std::chrono::milliseconds control_delay{0};           // KESTRUN_DOUBLE_CONTROL_DELAY_MS
  bool ignore_sigterm = false;                          // KESTRUN_DOUBLE_IGNORE_SIGTERM
  std::chrono::milliseconds slow{0};                    // KESTRUN_DOUBLE_SLOW_MS
};

struct TestModesResult {
  std::optional<TestModes> modes;
  std::string error;  // names the variable and what is wrong with it
};

// `lookup` returns a variable's value or nullptr, like getenv.
TestModesResult read_test_modes(const std::function<const char*(const char*)>& lookup);

}  // namespace kestrun::engine_double
