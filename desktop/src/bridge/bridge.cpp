/*
 * Links the page to native commands. install_bridge injects two scripts at document start: one
 * defines window.kestrunShell with invoke and listen, the other routes window.open through it.
 * on_message parses each invoke, binds it with bind_command and answers either at once or after
 * running it on a worker thread. emit_event pushes events the other way by calling the hidden
 * __kestrunDispatch, which runs every listener registered for that event.
 */
#include "bridge/bridge.h"

#include <gio/gio.h>

#include "kestrun/wire.h"

namespace kestrun::desktop {

// The early return makes a second injection do nothing. Frozen, non-writable, non-configurable
// properties stop page code from replacing the shell or the dispatcher. Dispatch iterates over a
// copy, so a listener that unsubscribes mid-dispatch does not disturb the loop. A throwing
// listener's error is rethrown from a timer, so the other listeners still run.
std::string_view bridge_script() {
  return R"JS((() => {
  if (window.kestrunShell) return;
  const handler = window.webkit.messageHandlers.kestrun;
  const listeners = new Map();
  const shell = {
    invoke(command, args) {
      try {
        return Promise.resolve(handler.postMessage({ command: String(command), args: args === undefined ? {} : args }));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, fn) {
      const name = String(event);
      if (typeof fn !== "function") throw new TypeError("listen: handler must be a function");
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
      return () => { listeners.get(name).delete(fn); };
    },
  };
  Object.defineProperty(window, "kestrunShell", { value: Object.freeze(shell), enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, "__kestrunDispatch", {
    value: (event, payload) => {
      for (const fn of [...(listeners.get(event) || [])]) {
        try { fn(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
    enumerable: false, configurable: false, writable: false,
  });
})();)JS";
}

// Reads window.kestrunShell as it loads, so it must be injected after bridge_script. It forwards
// only https: and mailto: addresses to open_url, ignores anything that fails to parse, and always
// returns null.
std::string_view window_open_script() {
  return R"JS((() => {
  const invoke = window.kestrunShell.invoke;
  window.open = function (target) {
    try {
      const url = new URL(String(target), window.location.href);
      if (url.protocol === "https:" || url.protocol === "mailto:") {
        invoke("open_url", { url: url.href }).catch(() => {});
      }
    } catch (e) {
      // an address that does not parse opens nothing
    }
    return null;
  };
})();)JS";
}

// The event name is quoted as a JSON string, but the payload is inserted verbatim and must already
// be valid JSON. The guard drops events sent before bridge_script has defined the dispatcher.
std::string dispatch_call(std::string_view event, std::string_view payload_json) {
  return "window.__kestrunDispatch && window.__kestrunDispatch(" + wire::json_string(event) + ", " +
         std::string(payload_json) + ");";
}

void emit_event(WebKitWebView* view, std::string_view event, std::string_view payload_json) {
  const std::string js = dispatch_call(event, payload_json);
  // Fire and forget: there is no callback, so a failing evaluation goes unnoticed here.
  webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

namespace {

// Holds its own references to the reply and context until the task's data is destroyed. The worker
// thread writes result, and the completion callback on the main thread reads it.
struct PendingCall {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  BoundCommand command;
  Reply result;
};

// A successful payload is parsed as JSON into a JS value that resolves the page's promise;
// otherwise the payload text becomes the rejection message.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const Reply& r) {
  if (r.ok) {
    JSCValue* value = jsc_value_new_from_json(context, r.payload.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, r.payload.c_str());
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* services = static_cast<const Services*>(data);
  JSCContext* context = jsc_value_get_context(message);
  gchar* text = jsc_value_to_json(message, 0);
  // Parsing without exceptions turns malformed text into a discarded value, which fails the
  // is_object check below.
  const auto parsed = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!parsed.is_object() || !parsed.contains("command") || !parsed["command"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "invalid message");
    return TRUE;
  }
  const std::string name = parsed["command"].get<std::string>();
  // A missing args field becomes an empty object, matching what invoke sends when args is
  // undefined.
  const nlohmann::json args = parsed.contains("args") ? parsed["args"] : nlohmann::json::object();
  auto bound = bind_command(name, args, *services);
  if (!bound) {
    webkit_script_message_reply_return_error_message(reply, bound.error_text().c_str());
    return TRUE;
  }
  // Immediate commands run on the main thread and answer before this handler returns.
  if (bound->immediate) {
    send_reply(reply, context, run_guarded(*bound));
    return TRUE;
  }
  auto* call =
      new PendingCall{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)),
                      std::move(*bound), Reply::error("backend")};
  // GTask calls this completion callback in the main context that created the task, so the reply
  // is sent from the main thread.
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer) {
        auto* c = static_cast<PendingCall*>(g_task_get_task_data(G_TASK(res)));
        send_reply(c->reply, c->context, c->result);
      },
      nullptr);
  // Releases the reply, the context and the record once the task is finalized, which happens after
  // the completion callback.
  g_task_set_task_data(task, call, [](gpointer p) {
    auto* c = static_cast<PendingCall*>(p);
    webkit_script_message_reply_unref(c->reply);
    g_object_unref(c->context);
    delete c;
  });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer task_data, GCancellable*) {
    auto* c = static_cast<PendingCall*>(task_data);
    c->result = run_guarded(c->command);
    g_task_return_boolean(t, TRUE);
  });
  // The running task holds its own reference, so dropping this one does not end the call early.
  g_object_unref(task);
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* ucm, const Services* services) {
  // The order matters: window_open_script reads window.kestrunShell, which bridge_script defines.
  for (std::string_view src : {bridge_script(), window_open_script()}) {
    const std::string code(src);
    WebKitUserScript* script =
        webkit_user_script_new(code.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                         nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::kestrun", G_CALLBACK(on_message),
                   const_cast<Services*>(services));
}

}  // namespace kestrun::desktop
