#include "kestrun/strict_json.h"

#include <vector>

namespace kestrun {
namespace {

using json = nlohmann::json;

// Builds the value like nlohmann's own DOM parser, but stops at the first repeated key.
class StrictBuilder {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    json& object = *stack_.back();
    if (object.contains(k)) return fail("duplicate member \"" + k + "\"");
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places a value where the parser is; returns a pointer to it for containers.
  json* place(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(json&& container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  json& root_;
  std::vector<json*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

std::optional<json> parse_strict_json(std::string_view text, std::string* error) {
  // The JSON library would skip a leading byte-order mark; on the wire it is text before the value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    if (error) *error = "byte-order mark before the value";
    return std::nullopt;
  }
  // The JSON library takes a NUL for the end of the input; no JSON text may hold one.
  if (text.find('\0') != std::string_view::npos) {
    if (error) *error = "NUL byte in the text";
    return std::nullopt;
  }
  json root;
  StrictBuilder builder(root);
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  if (!ok) {
    if (error) *error = builder.error().empty() ? "invalid JSON" : builder.error();
    return std::nullopt;
  }
  return root;
}

}  // namespace kestrun
