/*
 * Turns a page call into work that can run later. bind_command first checks that the arguments
 * form an object, then looks the name up in a static table by exact match. It decodes each
 * declared argument by kind, in table order, into an Args map, and hands that map to the entry's
 * binder. The binder copies the decoded values and the Services into a BoundCommand: a closure
 * plus a flag that says whether it runs at once. While binding, only the secret commands reach
 * outside, and only to resolve the data folder. The caller later runs the closure through
 * run_guarded.
 */
#include "bridge/commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <utility>
#include <variant>

#include "app/autostart.h"
#include "bridge/decode.h"
#include "helper_client/client.h"
#include "helper_client/install.h"
#include "net/device_name.h"
#include "net/open_url.h"
#include "net/ping.h"
#include "secrets/secrets.h"
#include "tray/tray.h"

namespace kestrun::desktop {

using nlohmann::json;

// Each lambda forwards to a free function of the process; secret_timeout keeps the default from
// the struct.
Services Services::real() {
  Services s;
  s.helper = [](const wire::Request& r) { return helper_request(r); };
  s.prepare_helper = [] { return desktop::prepare_helper(); };
  s.app_data_dir = [] { return desktop::app_data_dir(); };
  s.ping = [](std::string host, std::uint16_t port, std::uint64_t timeout) {
    return desktop::ping(std::move(host), port, timeout);
  };
  s.device_name = [] { return desktop::device_name(); };
  s.open_url = [](const std::string& url) { return desktop::open_url(url); };
  s.set_tray_labels = [](const std::string& o, const std::string& d, const std::string& q) {
    desktop::set_tray_labels(o, d, q);
  };
  s.autostart_entry = [] { return autostart_entry_path(); };
  s.autostart_program = [] { return desktop::autostart_program(); };
  return s;
}

namespace {

using Bound = Result<BoundCommand>;
using ArgValue = std::variant<std::string, std::uint16_t, std::uint32_t, wire::Tunnel>;

// A command's arguments, decoded by the kinds its table entry names.
class Args {
 public:
  // emplace keeps the first value stored under a name, so a second put under the same name is
  // dropped. Keys are string_views into the table's static literals, so they stay valid.
  void put(std::string_view name, ArgValue value) { values_.emplace(name, std::move(value)); }
  std::string text(std::string_view name) { return take<std::string>(name); }
  std::uint16_t u16(std::string_view name) { return take<std::uint16_t>(name); }
  std::uint32_t u32(std::string_view name) { return take<std::uint32_t>(name); }
  wire::Tunnel tunnel(std::string_view name) { return take<wire::Tunnel>(name); }

 private:
  // values_.at throws std::out_of_range for a name that was not decoded, and std::get throws
  // std::bad_variant_access for a different kind. Both happen inside bind_command, outside
  // run_guarded. The value is moved out, so a binder should read each name once.
  template <typename T>
  T take(std::string_view name) {
    return std::get<T>(std::move(values_.at(name)));
  }
  std::map<std::string_view, ArgValue> values_;
};

// A decode failure keeps its error text unchanged; a success is wrapped in the ArgValue variant.
template <typename T>
Result<ArgValue> as_arg(Result<T> decoded) {
  if (!decoded) return Result<ArgValue>::error(decoded.error_text());
  return ArgValue(std::move(*decoded));
}

// The error text for a bad or missing argument comes from ArgReader. The trailing return is
// reached only for a kind value outside the four enumerators.
Result<ArgValue> decode_arg(const ArgReader& in, const ArgShape& shape) {
  switch (shape.kind) {
    case ArgKind::kText:
      return as_arg(in.text(shape.name));
    case ArgKind::kU16:
      return as_arg(in.u16(shape.name));
    case ArgKind::kU32:
      return as_arg(in.u32(shape.name));
    case ArgKind::kTunnel:
      return as_arg(in.tunnel(shape.name));
  }
  return Result<ArgValue>::error("unknown argument kind");
}

// The first member is BoundCommand::immediate, so task gives false and now gives true.
BoundCommand task(std::function<Reply()> run) { return {false, std::move(run)}; }
BoundCommand now(std::function<Reply()> run) { return {true, std::move(run)}; }
// A refusal found while binding still binds successfully: bind_command succeeds, and the stored
// reply is copied out on each run.
BoundCommand answer_now(Reply reply) {
  return now([reply = std::move(reply)] { return reply; });
}

// Success becomes a JSON null reply; failure becomes an error carrying the Result's text.
Reply from_unit(const Result<Unit>& r) { return r ? Reply::null() : Reply::error(r.error_text()); }

using SecretWork =
    std::function<Reply(const std::string&, const std::string&, const SecretOptions&)>;

// Secret commands check the name and resolve the data folder before any blocking work.
Bound bind_secret(std::string name, std::string value, const Services& s, SecretWork work) {
  // A bad name answers "name" before app_data_dir is called, so a refused name resolves no folder.
  if (!secret_name_valid(name)) return answer_now(Reply::error("name"));
  // This is the only Services call made while binding any command; a failure here becomes an
  // immediate error reply.
  auto dir = s.app_data_dir();
  if (!dir) return answer_now(Reply::error(dir.error_text()));
  SecretOptions options{*dir, s.secret_timeout};
  // The options are copied into the closure, so the queued work does not refer to the caller's
  // Services.
  return task([work = std::move(work), n = std::move(name), v = std::move(value), options] {
    return work(n, v, options);
  });
}

// `which` is captured as a string_view, and every caller passes a literal, so it outlives the
// task. Any value other than "is_enabled" and "disable" is treated as enable.
Bound bind_autostart(std::string_view which, const Services& s) {
  // Capturing s by value copies every std::function member into the task.
  return task([which, s] {
    auto entry = s.autostart_entry();
    if (!entry) return Reply::error(entry.error_text());
    // The reply is the JSON text true or false, not a quoted string.
    if (which == "is_enabled") return Reply::value(autostart_is_enabled(*entry) ? "true" : "false");
    if (which == "disable") return from_unit(autostart_disable(*entry));
    // The program path is resolved only when enabling; is_enabled and disable return before this
    // step.
    auto program = s.autostart_program();
    if (!program) return Reply::error(program.error_text());
    return from_unit(autostart_enable(*entry, *program));
  });
}

using Binder = Bound (*)(Args&, const Services&);

// Pairs the argument shape the page must send with the binder that receives the decoded Args.
struct Command {
  CommandShape shape;
  Binder bind;
};

constexpr auto kText = ArgKind::kText;
constexpr auto kU16 = ArgKind::kU16;
constexpr auto kU32 = ArgKind::kU32;
constexpr auto kTunnel = ArgKind::kTunnel;

// The function-local static is built once, on the first call, and its order is the order
// command_shapes reports. Lookup takes the first exact name match.
const std::vector<Command>& table() {
  static const std::vector<Command> commands = {
      {{"tunnel_prepare", {}},
       [](Args&, const Services& s) -> Bound {
         return task([s] {
           auto ready = s.prepare_helper();
           // true and false become JSON booleans. A failure's text goes only to stderr, and the
           // page sees "backend".
           if (ready) return Reply::value(*ready ? "true" : "false");
           (void)std::fprintf(stderr, "kestrun: %s\n", ready.error_text().c_str());
           return Reply::error("backend");
         });
       }},
      {{"tunnel_connect", {{"tunnel", kTunnel}}},
       [](Args& a, const Services& s) -> Bound {
         return task([s, t = a.tunnel("tunnel")] { return tunnel_connect(s.helper, t); });
       }},
      {{"tunnel_disconnect", {}},
       [](Args&, const Services& s) -> Bound {
         return task([s] { return tunnel_disconnect(s.helper); });
       }},
      {{"tunnel_state", {}},
       [](Args&, const Services& s) -> Bound {
         return task([s] { return tunnel_state(s.helper); });
       }},
      {{"tunnel_stats", {}},
       [](Args&, const Services& s) -> Bound {
         return task([s] { return tunnel_stats(s.helper); });
       }},
      {{"ping", {{"host", kText}, {"port", kU16}, {"timeoutMs", kU32}}},
       [](Args& a, const Services& s) -> Bound {
         // The arguments are taken at bind time. The u32 timeout widens to the uint64 parameter.
         // The reply is a plain number, or null when ping gives no value.
         return task([s, h = a.text("host"), p = a.u16("port"), t = a.u32("timeoutMs")] {
           const auto ms = s.ping(h, p, t);
           return ms ? Reply::value(std::to_string(*ms)) : Reply::null();
         });
       }},
      {{"device_name", {}},
       [](Args&, const Services& s) -> Bound {
         // json_string makes a quoted JSON string, so quotes in the name are escaped; for example,
         // host "a" becomes "host \"a\"".
         return task([s] { return Reply::value(wire::json_string(s.device_name())); });
       }},
      {{"secret_get", {{"name", kText}}},
       [](Args& a, const Services& s) {
         return bind_secret(a.text("name"), {}, s,
                            [](const std::string& n, const std::string&, const SecretOptions& o) {
                              auto v = secret_get(n, o);
                              if (!v) return Reply::error(v.error_text());
                              // A lookup error keeps its text, an absent secret answers null, and
                              // a present one is returned as a JSON string.
                              return *v ? Reply::value(wire::json_string(**v)) : Reply::null();
                            });
       }},
      {{"secret_set", {{"name", kText}, {"value", kText}}},
       [](Args& a, const Services& s) {
         return bind_secret(a.text("name"), a.text("value"), s,
                            [](const std::string& n, const std::string& v, const SecretOptions& o) {
                              return from_unit(secret_set(n, v, o));
                            });
       }},
      {{"secret_remove", {{"name", kText}}},
       [](Args& a, const Services& s) {
         return bind_secret(a.text("name"), {}, s,
                            [](const std::string& n, const std::string&, const SecretOptions& o) {
                              return from_unit(secret_remove(n, o));
                            });
       }},
      {{"open_url", {{"url", kText}}},
       [](Args& a, const Services& s) -> Bound {
         // Runs on the receiving thread; a returned string means failure and becomes the error
         // text.
         return now([s, u = a.text("url")] {
           const auto failure = s.open_url(u);
           return failure ? Reply::error(*failure) : Reply::null();
         });
       }},
      {{"set_tray_labels", {{"open", kText}, {"disconnect", kText}, {"quit", kText}}},
       [](Args& a, const Services& s) -> Bound {
         // Also immediate, and always answers null once the labels are passed on.
         return now([s, o = a.text("open"), d = a.text("disconnect"), q = a.text("quit")] {
           s.set_tray_labels(o, d, q);
           return Reply::null();
         });
       }},
      {{"plugin:autostart|enable", {}},
       [](Args&, const Services& s) { return bind_autostart("enable", s); }},
      {{"plugin:autostart|disable", {}},
       [](Args&, const Services& s) { return bind_autostart("disable", s); }},
      {{"plugin:autostart|is_enabled", {}},
       [](Args&, const Services& s) { return bind_autostart("is_enabled", s); }},
  };
  return commands;
}

}  // namespace

// These strings are the kinds the contract file uses; a value outside the enumerators gives an
// empty string.
std::string_view arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::kText:
      return "text";
    case ArgKind::kU16:
      return "u16";
    case ArgKind::kU32:
      return "u32";
    case ArgKind::kTunnel:
      return "tunnel";
  }
  return "";
}

// Copies the shapes in table order; the contract test compares this list with shell-commands.json.
std::vector<CommandShape> command_shapes() {
  std::vector<CommandShape> shapes;
  shapes.reserve(table().size());
  for (const auto& command : table()) shapes.push_back(command.shape);
  return shapes;
}

Result<BoundCommand> bind_command(std::string_view name, const json& args, const Services& s) {
  const ArgReader in(name, args);
  // The object check runs before the name lookup, so non-object arguments are refused even for an
  // unknown name. Tests show that null passes this check.
  if (auto shape = in.check_object(); !shape) return Bound::error(shape.error_text());
  const auto& commands = table();
  const auto it = std::find_if(commands.begin(), commands.end(),
                               [name](const Command& c) { return c.shape.name == name; });
  // The page and the tests rely on this exact text.
  if (it == commands.end()) return Bound::error("command " + std::string(name) + " not found");
  Args decoded;
  // Only declared names are read, so extra members are ignored. The first failing argument ends
  // binding, and later arguments are not examined.
  for (const ArgShape& shape : it->shape.args) {
    auto value = decode_arg(in, shape);
    if (!value) return Bound::error(value.error_text());
    decoded.put(shape.name, std::move(*value));
  }
  return it->bind(decoded, s);
}

// catch (...) also catches non-std exceptions; whatever was thrown, its message is dropped.
Reply run_guarded(const BoundCommand& command) {
  try {
    return command.run();
  } catch (...) {
    return Reply::error("backend");
  }
}

}  // namespace kestrun::desktop
