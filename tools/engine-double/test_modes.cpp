/*
 * Turns the KESTRUN_DOUBLE_ environment variables, fetched through the caller's lookup, into one
 * TestModes value. Every variable is read even after an earlier one proves bad. Each bad one
 * overwrites `error`, so the message returned names the last bad variable. Any error at all
 * discards the whole result rather than keeping the good settings.
 */
#include "test_modes.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace kestrun::engine_double {
namespace {

// A day is far beyond any test and keeps every sum of durations from overflowing.
constexpr std::uint64_t kMaxMs = 24ull * 60 * 60 * 1000;

// Accepts only plain decimal digits up to `max`. Signs, spaces and trailing text fail the
// from_chars or end checks. For example "12ms" stops at 'm', and "300" with max 255 is refused.
std::optional<std::uint64_t> whole(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

TestModesResult read_test_modes(const std::function<const char*(const char*)>& lookup) {
  TestModes modes;
  std::string error;
  const auto set = [&](const char* name) -> std::optional<std::string_view> {
    const char* value = lookup(name);
    // An empty value counts as unset, so exporting a variable as "" leaves its default in place.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string_view(value);
  };
  const auto ms = [&](const char* name) -> std::optional<std::chrono::milliseconds> {
    const auto text = set(name);
    if (!text) return std::nullopt;
    const auto value = whole(*text, kMaxMs);
    if (!value) {
      error = std::string(name) + ": expected milliseconds from 0 to " + std::to_string(kMaxMs);
      return std::nullopt;
    }
    return std::chrono::milliseconds(*value);
  };
  const auto flag = [&](const char* name) {
    const auto text = set(name);
    // Unset or "0" means off and "1" means on. Any other text is reported as an error, and the
    // returned true is then discarded with the rest.
    if (!text || *text == "0") return false;
    if (*text != "1") error = std::string(name) + ": expected 0 or 1";
    return true;
  };

  modes.exit_after = ms("KESTRUN_DOUBLE_EXIT_AFTER_MS");
  if (const auto status = set("KESTRUN_DOUBLE_EXIT_STATUS")) {
    const auto value = whole(*status, 255);
    if (!value) error = "KESTRUN_DOUBLE_EXIT_STATUS: expected a status from 0 to 255";
    // The fallback of 1 only matters on the error path, whose modes are thrown away at the end.
    modes.exit_status = static_cast<int>(value.value_or(1));
    // A status alone asks for an engine that fails at once.
    if (!modes.exit_after) modes.exit_after = std::chrono::milliseconds(0);
  }
  modes.no_control = flag("KESTRUN_DOUBLE_NO_CONTROL");
  modes.control_delay =
      ms("KESTRUN_DOUBLE_CONTROL_DELAY_MS").value_or(std::chrono::milliseconds(0));
  modes.ignore_sigterm = flag("KESTRUN_DOUBLE_IGNORE_SIGTERM");
  modes.slow = ms("KESTRUN_DOUBLE_SLOW_MS").value_or(std::chrono::milliseconds(0));
  if (!error.empty()) return {std::nullopt, error};
  return {modes, ""};
}

}  // namespace kestrun::engine_double
