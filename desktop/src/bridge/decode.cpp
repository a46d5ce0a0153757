/*
 * ArgReader's methods read named members out of a command's JSON argument object. Each returns a
 * Result holding either the typed value or a message that fail builds from the argument and
 * command names. member is the shared first step: it finds a present, non-null key, and text, the
 * integer readers and tunnel then check the JSON type. u16 and u32 share unsigned_int, which reads
 * into 64 bits and checks against the target's maximum before narrowing.
 */
#include "bridge/decode.h"

#include <limits>
#include <utility>

namespace kestrun::desktop {

using nlohmann::json;

// Example: fail("port", "missing required key") for command connect gives: invalid args `port` for
// command `connect`: missing required key.
std::string ArgReader::fail(std::string_view name, std::string_view what) const {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command_) +
         "`: " + std::string(what);
}

Result<Unit> ArgReader::check_object() const {
  if (args_.is_object() || args_.is_null()) return Unit{};
  return Result<Unit>::error("invalid args for command `" + std::string(command_) +
                             "`: expected an object, got " + args_.type_name());
}

Result<const json*> ArgReader::member(std::string_view name) const {
  // A null or non-object args value reports every name as missing rather than as a type error;
  // check_object is where the type itself is refused.
  if (!args_.is_object()) return Result<const json*>::error(fail(name, "missing required key"));
  const auto it = args_.find(std::string(name));
  // An explicit null counts the same as an absent key.
  if (it == args_.end() || it->is_null()) {
    return Result<const json*>::error(fail(name, "missing required key"));
  }
  return &*it;
}

Result<std::string> ArgReader::text(std::string_view name) const {
  auto m = member(name);
  if (!m) return Result<std::string>::error(m.error_text());
  if (!(*m)->is_string()) {
    return Result<std::string>::error(
        fail(name, std::string("expected a string, got ") + (*m)->type_name()));
  }
  return (*m)->get<std::string>();
}

Result<std::uint64_t> ArgReader::unsigned_int(std::string_view name, std::uint64_t max) const {
  auto m = member(name);
  if (!m) return Result<std::uint64_t>::error(m.error_text());
  const json& v = **m;
  std::uint64_t n = 0;
  if (v.is_number_unsigned()) {
    n = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    // The parser only makes negative integers signed, but a value built in code may be either.
    const auto value = v.get<std::int64_t>();
    if (value < 0) {
      return Result<std::uint64_t>::error(
          fail(name, "expected an unsigned integer, got a negative number"));
    }
    n = static_cast<std::uint64_t>(value);
  } else {
    return Result<std::uint64_t>::error(
        fail(name, std::string("expected an unsigned integer, got ") +
                       (v.is_number_float() ? "a fraction" : v.type_name())));
  }
  // Example: u16 on 70000 passes the 64-bit read, then fails here with number 70000 is above
  // 65535.
  if (n > max) {
    return Result<std::uint64_t>::error(
        fail(name, "number " + std::to_string(n) + " is above " + std::to_string(max)));
  }
  return n;
}

Result<std::uint16_t> ArgReader::u16(std::string_view name) const {
  auto n = unsigned_int(name, std::numeric_limits<std::uint16_t>::max());
  if (!n) return Result<std::uint16_t>::error(n.error_text());
  // The cast cannot lose bits because unsigned_int already capped the value at 65535.
  return static_cast<std::uint16_t>(*n);
}

Result<std::uint32_t> ArgReader::u32(std::string_view name) const {
  auto n = unsigned_int(name, std::numeric_limits<std::uint32_t>::max());
  if (!n) return Result<std::uint32_t>::error(n.error_text());
  return static_cast<std::uint32_t>(*n);
}

Result<wire::Tunnel> ArgReader::tunnel(std::string_view name) const {
  auto m = member(name);
  if (!m) return Result<wire::Tunnel>::error(m.error_text());
  if (!(*m)->is_object()) {
    return Result<wire::Tunnel>::error(
        fail(name, std::string("expected an object, got ") + (*m)->type_name()));
  }
  std::string why;
  auto tunnel = wire::read_tunnel(**m, &why);
  // read_tunnel's own reason is used when it gives one.
  if (!tunnel) return Result<wire::Tunnel>::error(fail(name, why.empty() ? "not a tunnel" : why));
  return std::move(*tunnel);
}

}  // namespace kestrun::desktop
