#pragma once
// Strict reading of a command's argument object as the page sent it: every argument the command
// names must be present with the right JSON type; members nobody names are ignored.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/result.h"
#include "kestrun/wire.h"

namespace kestrun::desktop {

class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  // Null counts as "no arguments"; anything but an object or null is refused.
  [[nodiscard]] Result<Unit> check_object() const;
  [[nodiscard]] Result<std::string> text(std::string_view name) const;
  [[nodiscard]] Result<std::uint16_t> u16(std::string_view name) const;
  [[nodiscard]] Result<std::uint32_t> u32(std::string_view name) const;
  [[nodiscard]] Result<wire::Tunnel> tunnel(std::string_view name) const;

 private:
  [[nodiscard]] Result<const nlohmann::json*> member(std::string_view name) const;
  [[nodiscard]] Result<std::uint64_t> unsigned_int(std::string_view name, std::uint64_t max) const;
  [[nodiscard]] std::string fail(std::string_view name, std::string_view what) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace kestrun::desktop
