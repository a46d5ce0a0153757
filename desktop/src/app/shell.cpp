#include "app/shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "app/activation.h"
#include "app/assets.h"
#include "app/csp.h"
#include "app/icon.h"
#include "app/loop_gaps.h"
#include "app/startup_trace.h"
#include "app/window_size.h"
#include "bridge/bridge.h"
#include "bridge/commands.h"
#include "helper_client/client.h"
#include "helper_client/poller.h"
#include "kestrun/layout.h"
#include "secrets/secrets.h"
#include "tray/tray.h"

namespace kestrun::desktop {

namespace {

using layout::kAppId;

// The application's record, owned by run() for the life of the main loop and handed to every
// callback as its user data. Main thread only: other threads reach the window through g_idle_add.
struct Shell {
  bool minimized = false;
  bool automation = false;
  // Test runs only (with --automation): serve the page from this folder, not the built-in one.
  std::string page_dir;
  bool first_activation = true;
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  Services services;
};

Shell* shell_of(gpointer data) { return static_cast<Shell*>(data); }

void show_main(const Shell& shell) {
  GtkWidget* w = shell.window;
  if (!w) return;
  gtk_window_deiconify(GTK_WINDOW(w));
  gtk_widget_show(w);
  gtk_window_present(GTK_WINDOW(w));
}

// --- the asset scheme ---------------------------------------------------------------------

void finish_with(WebKitURISchemeRequest* request, int status, std::string body,
                 std::string_view type) {
  const gsize size = body.size();
  gpointer bytes = g_memdup2(body.data(), size);
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  const std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting the headers replaces the content type set above; without it WebKit drops style sheets.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!is_app_uri(uri ? uri : "")) {
    finish_with(request, 404, "not found", "text/plain; charset=utf-8");
    return;
  }
  const std::string& dir = shell_of(data)->page_dir;
  auto asset = dir.empty() ? load_asset(embedded_page(), path ? path : "/")
                           : load_asset_from_dir(dir, path ? path : "/");
  if (!asset) {
    finish_with(request, 404, "not found", "text/plain; charset=utf-8");
    return;
  }
  finish_with(request, 200, std::move(asset->body), asset->content_type);
}

// --- the web view ---------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (!is_app_uri(uri ? uri : "")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

WebKitWebContext* make_context(Shell* shell) {
  gchar* data_dir = nullptr;
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), kAppId.data(), "webview", nullptr);
  if (auto dir = app_data_dir()) {
    data_dir = g_build_filename(dir->c_str(), "webview", nullptr);
  } else {
    data_dir = g_build_filename(g_get_user_data_dir(), kAppId.data(), "webview", nullptr);
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Kestrun");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     show_main(*shell_of(data));
                     return shell_of(data)->view;
                   }),
                   data);
}

// --- the window -----------------------------------------------------------------------------

std::optional<int> primary_monitor_height() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);  // already in logical pixels
  return geometry.height;
}

// Whether a tray host listens; without one a hidden window could never be found again.
bool tray_host_present(const Shell& shell) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(shell.app));
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  if (tray_host_present(*shell_of(data))) {
    gtk_widget_hide(window);
  } else {
    gtk_window_iconify(GTK_WINDOW(window));
  }
  return TRUE;
}

void create_window(Shell& s) {
  WebKitWebContext* context = make_context(&s);
  if (s.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &s);
  }
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  install_bridge(ucm, &s.services);
  if (const char* trace = std::getenv("KESTRUN_STARTUP_TRACE"); trace && *trace)
    install_startup_trace(ucm, trace);
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", ucm, "is-controlled-by-automation",
                                        s.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  g_object_unref(context);
  // The page's deep colour (the theme's C.deep), so no white shows before the page paints.
  const GdkRGBA deep{7 / 255.0, 19 / 255.0, 31 / 255.0, 1.0};
  webkit_web_view_set_background_color(s.view, &deep);
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  if (s.automation) {
    g_signal_connect(s.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       g_application_quit(G_APPLICATION(shell_of(data)->app));
                     }),
                     &s);
  }

  s.window = gtk_application_window_new(s.app);
  gtk_window_set_title(GTK_WINDOW(s.window), "Kestrun");
  gtk_window_set_default_size(GTK_WINDOW(s.window), kWindowWidth,
                              window_height(primary_monitor_height()));
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), &s);
  gtk_widget_show(GTK_WIDGET(s.view));
  const std::string start(kStartUri);
  webkit_web_view_load_uri(s.view, start.c_str());
  if (!s.minimized) gtk_widget_show(s.window);
}

void on_tray_item(Shell& shell, std::string_view id) {
  if (id == "open") {
    show_main(shell);
  } else if (id == "disconnect") {
    // The poller may miss the brief "disconnecting"; the page would take the "down" for a drop.
    if (shell.view) emit_event(shell.view, "tunnel-state", wire::json_string("disconnecting"));
    // Off the main thread, so the window never waits for the helper.
    std::thread([] { (void)helper_request(wire::Request{wire::Request::Disconnect{}}); }).detach();
  } else if (id == "quit") {
    g_application_quit(G_APPLICATION(shell.app));
  }
}

// A state for the page, carried from the poller's thread to the main thread.
struct StateEvent {
  Shell* shell;
  std::string json;
};

void on_startup(GApplication*, gpointer data) {
  Shell& s = *shell_of(data);
  if (const char* gaps = std::getenv("KESTRUN_LOOP_GAPS"); s.automation && gaps && *gaps)
    record_main_loop_gaps(gaps);
  // After GTK's own start-up, which sets the class to the program name capitalised.
  gdk_set_program_class(std::string(kAppId).c_str());
  set_default_window_icon();
  take_activation_token();
  build_tray([&s](std::string_view id) { on_tray_item(s, id); });
  create_window(s);
  // The poller's thread outlives the record, but what it posts runs only on the main loop, which
  // has ended by the time the record goes.
  StatusPoller::start(
      s.services.helper,
      [shell = &s](const std::string& text) {
        g_idle_add(
            +[](gpointer p) -> gboolean {
              const std::unique_ptr<StateEvent> event(static_cast<StateEvent*>(p));
              if (event->shell->view) emit_event(event->shell->view, "tunnel-state", event->json);
              return G_SOURCE_REMOVE;
            },
            new StateEvent{shell, wire::json_string(text)});
      },
      [](bool enabled) { set_disconnect_enabled(enabled); });
}

void on_activate(GApplication*, gpointer data) {
  Shell& s = *shell_of(data);
  if (s.first_activation) {
    s.first_activation = false;
    return;  // the window was already created shown or hidden
  }
  show_main(s);
}

void on_shutdown(GApplication*, gpointer data) {
  // The wait below lasts up to the helper's time-out: no window stays on screen frozen meanwhile.
  if (GtkWidget* w = shell_of(data)->window) {
    gtk_widget_hide(w);
    gdk_display_flush(gtk_widget_get_display(w));
  }
  // Quitting takes the tunnel down; the helper itself keeps running.
  (void)helper_request(wire::Request{wire::Request::Disconnect{}});
}

}  // namespace

int run(int argc, char** argv) {
  Shell s;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minimized") == 0) s.minimized = true;
    if (std::strcmp(argv[i], "--automation") == 0) s.automation = true;
    if (std::strncmp(argv[i], "--page-dir=", 11) == 0) s.page_dir = argv[i] + 11;
  }
  if (!s.automation) s.page_dir.clear();
  // Compat: the DMA-BUF renderer shows blank windows on some drivers (reported with NVIDIA)
  // and costs ~60 MB in the web process; remove once WebKitGTK's default is fixed.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // For the WebKit processes started from here (this one's allocator is already set up): with an
  // arena per thread the web process kept much of what screen changes freed (+118 to +141 % over
  // 1,000 changes); with two, +48 to +56 % in most runs.
  g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
  const std::string app_id(kAppId);
  // The Wayland app id and the X11 WM_CLASS (its class half is set at start-up): docks and
  // taskbars match the window to the desktop entry of the same name (StartupWMClass for X11).
  g_set_prgname(app_id.c_str());
  g_set_application_name("Kestrun");
  s.services = Services::real();

  s.app = new_application(app_id.c_str(),
                          s.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(s.app, "startup", G_CALLBACK(on_startup), &s);
  g_signal_connect(s.app, "activate", G_CALLBACK(on_activate), &s);
  g_signal_connect(s.app, "shutdown", G_CALLBACK(on_shutdown), &s);
  // The program's own options are not GApplication's; a second launch's arguments are ignored.
  char* app_argv[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(s.app), 1, app_argv);
  g_object_unref(s.app);
  return status;
}

}  // namespace kestrun::desktop
