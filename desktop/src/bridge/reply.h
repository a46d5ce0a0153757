#pragma once

#include <string>
#include <utility>

namespace kestrun::desktop {

// A command's answer toward the page: a JSON value, or an error text that rejects the call.
struct Reply {
  bool ok = true;
  std::string payload;  // JSON text when ok, the error text otherwise

  static Reply value(std::string json) { return {true, std::move(json)}; }
  static Reply null() { return {true, "null"}; }
  static Reply error(std::string text) { return {false, std::move(text)}; }
  bool operator==(const Reply&) const = default;
};

}  // namespace kestrun::desktop
