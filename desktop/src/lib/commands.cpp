/*
 * Builds the production service table and turns a page command name plus its JSON arguments into a
 * BoundCommand. Arguments are read and checked while binding, so a missing or mistyped argument
 * fails the bind itself. The work is captured in a closure that is flagged either as a blocking
 * task or as one to run at once. Closures copy the Services table by value, so they do not depend
 * on the caller's copy. run_guarded runs a bound closure and turns any exception into "backend".
 */
#include "lib/commands.h"

#include <cstdio>
#include <exception>

#include "helper/client.h"
#include "helper/install.h"
#include "lib/autostart.h"
#include "lib/decode.h"
#include "lib/device_name.h"
#include "lib/open_url.h"
#include "lib/ping.h"
#include "lib/secrets.h"
#include "lib/tray.h"

namespace kestrun::desktop {

using nlohmann::json;

// Each entry forwards to the platform function of the same name; any other table can supply its
// own lambdas in their place.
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

// task sets the first BoundCommand field to false and now sets it to true; apart from that flag
// they build the same thing.
BoundCommand task(std::function<Reply()> run) { return {false, std::move(run)}; }
BoundCommand now(std::function<Reply()> run) { return {true, std::move(run)}; }
// Wraps an already decided reply so that a check that failed after parsing still goes through the
// normal run path.
BoundCommand answer_now(Reply reply) {
  return now([reply = std::move(reply)] { return reply; });
}

// Success becomes a null reply, and failure keeps its error text.
Reply from_unit(const Result<Unit>& r) { return r ? Reply::null() : Reply::error(r.error_text()); }

// Secret commands check the name and resolve the data folder before any blocking work.
Bound bind_secret(const ArgReader& in, const Services& s, bool with_value,
                  std::function<Reply(const std::string&, const std::string&, const SecretOptions&)> work) {
  // A missing or mistyped name or value fails the bind. An invalid name or an unresolved data
  // folder instead binds a command that answers at once with an error.
  auto name = in.text("name");
  if (!name) return Bound::error(name.error_text());
  std::string value;
  if (with_value) {
    auto v = in.text("value");
    if (!v) return Bound::error(v.error_text());
    value = std::move(*v);
  }
  if (!secret_name_valid(*name)) return answer_now(Reply::error("name"));
  auto dir = s.app_data_dir();
  if (!dir) return answer_now(Reply::error(dir.error_text()));
  SecretOptions options{*dir, s.secret_timeout};
  // Name and value are moved into the closure, and the options are copied, so the task keeps no
  // reference to the reader.
  return task([work = std::move(work), n = std::move(*name), v = std::move(value), options] {
    return work(n, v, options);
  });
}

Bound bind_autostart(std::string_view which, const Services& s) {
  // The entry path is resolved on every run. Any value of which other than "is_enabled" and
  // "disable" falls through to enabling.
  return task([which, s] {
    auto entry = s.autostart_entry();
    if (!entry) return Reply::error(entry.error_text());
    if (which == "is_enabled") return Reply::value(autostart_is_enabled(*entry) ? "true" : "false");
    if (which == "disable") return from_unit(autostart_disable(*entry));
    // The program path is only looked up when enabling.
    auto program = s.autostart_program();
    if (!program) return Reply::error(program.error_text());
    return from_unit(autostart_enable(*entry, *program));
  });
}

}  // namespace

// The argument shape is checked before the name is matched, so even an unknown command with
// non-object arguments reports the shape error.
Result<BoundCommand> bind_command(std::string_view name, const json& args, const Services& s) {
  const ArgReader in(name, args);
  if (auto shape = in.check_object(); !shape) return Bound::error(shape.error_text());

  if (name == "tunnel_prepare") {
    return task([s] {
      // A success gives the JSON literal true or false. On failure the detailed text goes to
      // stderr and the page only sees "backend".
      auto ready = s.prepare_helper();
      if (ready) return Reply::value(*ready ? "true" : "false");
      (void)std::fprintf(stderr, "kestrun: %s\n", ready.error_text().c_str());
      return Reply::error("backend");
    });
  }
  if (name == "tunnel_connect") {
    auto tunnel = in.tunnel("tunnel");
    if (!tunnel) return Bound::error(tunnel.error_text());
    return task([s, t = std::move(*tunnel)] { return tunnel_connect(s.helper, t); });
  }
  if (name == "tunnel_disconnect") return task([s] { return tunnel_disconnect(s.helper); });
  if (name == "tunnel_state") return task([s] { return tunnel_state(s.helper); });
  if (name == "tunnel_stats") return task([s] { return tunnel_stats(s.helper); });
  if (name == "ping") {
    auto host = in.text("host");
    if (!host) return Bound::error(host.error_text());
    auto port = in.u16("port");
    if (!port) return Bound::error(port.error_text());
    auto timeout = in.u32("timeoutMs");
    if (!timeout) return Bound::error(timeout.error_text());
    // An unreachable or disallowed target replies null rather than an error; a success replies the
    // milliseconds as a JSON number.
    return task([s, h = std::move(*host), p = *port, t = *timeout] {
      const auto ms = s.ping(h, p, t);
      return ms ? Reply::value(std::to_string(*ms)) : Reply::null();
    });
  }
  if (name == "device_name") {
    return task([s] { return Reply::value(wire::json_string(s.device_name())); });
  }
  if (name == "secret_get") {
    // A read error stays an error, an absent secret replies null, and a present one replies a JSON
    // string.
    return bind_secret(in, s, false, [](const std::string& n, const std::string&, const SecretOptions& o) {
      auto v = secret_get(n, o);
      if (!v) return Reply::error(v.error_text());
      return *v ? Reply::value(wire::json_string(**v)) : Reply::null();
    });
  }
  if (name == "secret_set") {
    return bind_secret(in, s, true, [](const std::string& n, const std::string& v, const SecretOptions& o) {
      return from_unit(secret_set(n, v, o));
    });
  }
  if (name == "secret_remove") {
    return bind_secret(in, s, false, [](const std::string& n, const std::string&, const SecretOptions& o) {
      return from_unit(secret_remove(n, o));
    });
  }
  if (name == "open_url") {
    auto url = in.text("url");
    if (!url) return Bound::error(url.error_text());
    // open_url and set_tray_labels are the two commands here bound with now rather than as tasks.
    return now([s, u = std::move(*url)] {
      const auto failure = s.open_url(u);
      return failure ? Reply::error(*failure) : Reply::null();
    });
  }
  if (name == "set_tray_labels") {
    auto open = in.text("open");
    if (!open) return Bound::error(open.error_text());
    auto disconnect = in.text("disconnect");
    if (!disconnect) return Bound::error(disconnect.error_text());
    auto quit = in.text("quit");
    if (!quit) return Bound::error(quit.error_text());
    return now([s, o = std::move(*open), d = std::move(*disconnect), q = std::move(*quit)] {
      s.set_tray_labels(o, d, q);
      return Reply::null();
    });
  }
  if (name == "plugin:autostart|enable") return bind_autostart("enable", s);
  if (name == "plugin:autostart|disable") return bind_autostart("disable", s);
  if (name == "plugin:autostart|is_enabled") return bind_autostart("is_enabled", s);
  // Any unmatched name fails the bind with the name in the message.
  return Bound::error("command " + std::string(name) + " not found");
}

Reply run_guarded(const BoundCommand& command) {
  try {
    // Every exception escaping the command, of any type, is reduced to the "backend" error.
    return command.run();
  } catch (...) {
    return Reply::error("backend");
  }
}

}  // namespace kestrun::desktop
