/*
 * The floor the desktop app's idle cost is judged against: a GTK window of the app's size holding a
 * WebKitGTK web view that shows one line of text on the theme's background, with the web view set up
 * as the shell sets up its own (DMA-BUF renderer off, the same background colour).
 *
 *   kestrun-bench-bare [--clock] [--breath] [--automation]
 *
 * --clock changes the line once a second, as the session clock does; --breath adds, beside the
 * clock, one outline on a layer of its own stepped as the connected arch's breath steps (about
 * 4.6 steps a second, scale and opacity): the floor of that motion alone; --automation lets
 * WebKitWebDriver drive the window, so it can be measured under the same conditions as the app.
 * Ends on SIGTERM or SIGINT, or when an automation session closes the view.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset='utf-8'><style>"
    "html,body{margin:0;height:100%%;background:#07131F;color:#F4F6F7;font:20px sans-serif}"
    "p{margin:0;padding:24px}</style></head><body><p id='line'>00:00:00</p>%s%s</body></html>";
static const char kClock[] =
    "<script>let s = 0; const line = document.getElementById('line');"
    "setInterval(() => { s += 1; line.textContent = new Date(s * 1000).toISOString().slice(11, 19); }, 1000);"
    "</script>";

// Eleven steps over the breath's 2.4 s, each a scale and an opacity, as the page's breath loop sets.
static const char kBreath[] =
    "<svg id='breath' width='220' height='240' viewBox='0 0 220 240' "
    "style='position:absolute;left:105px;top:420px;will-change:transform,opacity;"
    "transform-origin:110px 240px'><path d='M20 240V110a90 90 0 0 1 180 0v130' fill='none' "
    "stroke='#F2A93B' stroke-width='14'/></svg><script>let k = 0; const b = "
    "document.getElementById('breath'); setInterval(() => { k = (k + 1) % 11; const t = 1 - (1 - k / 10) ** 3; "
    "b.style.transform = `scale(${1 + 0.09 * t})`; b.style.opacity = String(0.55 * (1 - t)); }, 2400 / 11);"
    "</script>";

static GtkWidget* g_view;

static gboolean quit(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void on_close(WebKitWebView* view, gpointer unused) {
  (void)view;
  (void)unused;
  gtk_main_quit();
}

static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer unused) {
  (void)window;
  (void)event;
  (void)unused;
  gtk_main_quit();
  return TRUE;
}

static GtkWidget* main_view(WebKitAutomationSession* session, gpointer unused) {
  (void)session;
  (void)unused;
  return g_view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer unused) {
  (void)context;
  (void)unused;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kestrun-bench-bare");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(main_view), NULL);
}

int main(int argc, char** argv) {
  gboolean clock = FALSE;
  gboolean breath = FALSE;
  gboolean automation = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--clock") == 0) clock = TRUE;
    if (strcmp(argv[i], "--breath") == 0) clock = breath = TRUE;
    if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
  }
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  g_unix_signal_add(SIGTERM, quit, NULL);
  g_unix_signal_add(SIGINT, quit, NULL);

  WebKitWebContext* context = webkit_web_context_new();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  g_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "is-controlled-by-automation", automation, NULL));
  g_object_unref(context);
  const GdkRGBA deep = {7 / 255.0, 19 / 255.0, 31 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(g_view), &deep);
  g_signal_connect(g_view, "close", G_CALLBACK(on_close), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window),
                       breath ? "kestrun-bench-bare-breath" : "kestrun-bench-bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 430, 820);
  // Beside the app's window (which opens at the screen's corner), so both can be measured at once.
  gtk_window_move(GTK_WINDOW(window), breath ? 880 : 440, 0);
  gtk_container_add(GTK_CONTAINER(window), g_view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);

  char* page = g_strdup_printf(kPage, clock ? kClock : "", breath ? kBreath : "");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(g_view), page, "about:blank");
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  gtk_widget_destroy(window);
  return 0;
}
