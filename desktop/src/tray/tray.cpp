#include "tray/tray.h"

#include <dlfcn.h>
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "app/icon.h"
#include "generated/tray_texts.h"
#include "kestrun/mutex.h"
#include "tray/tray_labels.h"

namespace kestrun::desktop {

namespace {

// libayatana-appindicator3 / libappindicator3 entry points (same C signatures and class layout in
// both; only the header is used at build time).
using IndicatorGetType = GType (*)();
using IndicatorSetStatus = void (*)(GObject*, int);
using IndicatorSetMenu = void (*)(GObject*, GtkMenu*);
using IndicatorSetTitle = void (*)(GObject*, const char*);
constexpr int kStatusActive = 1;

struct TrayRecord {
  GObject* indicator = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* disconnect = nullptr;
  GtkWidget* quit = nullptr;
  TrayMenuHandler on_item;
};

Mutex g_tray_mutex;
// The tray record; set once on the main thread, never freed.
TrayRecord* g_tray GUARDED_BY(g_tray_mutex) PT_GUARDED_BY(g_tray_mutex) = nullptr;

void* load_indicator_library() {
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    if (void* lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
  }
  return nullptr;
}

GtkWidget* add_item(GtkWidget* menu, const char* label, const char* id, TrayRecord* record) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_object_set_data(G_OBJECT(item), "kestrun-item", const_cast<char*>(id));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                     auto* rec = static_cast<TrayRecord*>(data);
                     const char* which =
                         static_cast<const char*>(g_object_get_data(G_OBJECT(it), "kestrun-item"));
                     if (rec->on_item && which) rec->on_item(which);
                   }),
                   record);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// Without a tray host the library falls back to a GtkStatusIcon, an X11 tray icon: on Wayland there
// is nowhere to show one and GTK prints a critical for it. This subclass keeps the fallback on X11
// only; without a host the window stays reachable another way (the shell's close handling).
GType indicator_type(IndicatorGetType base) {
  static GType type = 0;
  if (type != 0) return type;
  GTypeQuery query{};
  g_type_query(base(), &query);
  type = g_type_register_static_simple(
      base(), "KestrunTrayIndicator", query.class_size,
      +[](gpointer klass, gpointer) {
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_WAYLAND_DISPLAY(display))
          static_cast<AppIndicatorClass*>(klass)->fallback = nullptr;
      },
      query.instance_size, nullptr, G_TYPE_FLAG_NONE);
  return type;
}

}  // namespace

bool build_tray(TrayMenuHandler on_item) {
  void* lib = load_indicator_library();
  if (!lib) return false;
  auto get_type = reinterpret_cast<IndicatorGetType>(::dlsym(lib, "app_indicator_get_type"));
  auto set_status = reinterpret_cast<IndicatorSetStatus>(::dlsym(lib, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<IndicatorSetMenu>(::dlsym(lib, "app_indicator_set_menu"));
  auto set_title = reinterpret_cast<IndicatorSetTitle>(::dlsym(lib, "app_indicator_set_title"));
  if (!get_type || !set_status || !set_menu) return false;

  auto* record = new TrayRecord;
  record->on_item = std::move(on_item);
  GtkWidget* menu = gtk_menu_new();
  record->open = add_item(menu, kTrayOpen, "open", record);
  record->disconnect = add_item(menu, kTrayDisconnect, "disconnect", record);
  gtk_widget_set_sensitive(record->disconnect, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  record->quit = add_item(menu, kTrayQuit, "quit", record);
  gtk_widget_show_all(menu);

  // The host loads the icon by name from the theme folder written from the program's own copy;
  // when that folder cannot be written the name still finds the installed package's icon.
  const std::filesystem::path icons = icon_theme_dir();
  const bool written = write_icon_theme(icons).ok();
  const std::string theme_path = written ? icons.string() : std::string();
  const std::string icon_name(kIconName);
  record->indicator = G_OBJECT(g_object_new(
      indicator_type(get_type), "id", "main", "category", "ApplicationStatus", "icon-name",
      icon_name.c_str(), "icon-theme-path", written ? theme_path.c_str() : nullptr, nullptr));
  if (!record->indicator) {
    gtk_widget_destroy(menu);
    delete record;
    return false;
  }
  if (set_title) set_title(record->indicator, "Kestrun");
  set_menu(record->indicator, GTK_MENU(menu));
  set_status(record->indicator, kStatusActive);

  const MutexLock lock(g_tray_mutex);
  g_tray = record;
  return true;
}

void set_tray_labels(const std::string& open, const std::string& disconnect,
                     const std::string& quit) {
  const std::string texts[3] = {first_scalars(open), first_scalars(disconnect),
                                first_scalars(quit)};
  const MutexLock lock(g_tray_mutex);
  if (!g_tray) return;
  GtkWidget* items[3] = {g_tray->open, g_tray->disconnect, g_tray->quit};
  for (int i = 0; i < 3; ++i) gtk_menu_item_set_label(GTK_MENU_ITEM(items[i]), texts[i].c_str());
}

void set_disconnect_enabled(bool enabled) {
  {
    const MutexLock lock(g_tray_mutex);
    if (!g_tray) return;
  }
  // Queued even when called on the main thread, so the lock is never taken twice.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        const MutexLock lock(g_tray_mutex);
        gtk_widget_set_sensitive(g_tray->disconnect, GPOINTER_TO_INT(data) != 0);
        return G_SOURCE_REMOVE;
      },
      GINT_TO_POINTER(enabled ? 1 : 0));
}

TraySnapshot tray_snapshot() {
  const MutexLock lock(g_tray_mutex);
  TraySnapshot s;
  if (!g_tray) return s;
  s.exists = true;
  s.open = gtk_menu_item_get_label(GTK_MENU_ITEM(g_tray->open));
  s.disconnect = gtk_menu_item_get_label(GTK_MENU_ITEM(g_tray->disconnect));
  s.quit = gtk_menu_item_get_label(GTK_MENU_ITEM(g_tray->quit));
  s.disconnect_enabled = gtk_widget_get_sensitive(g_tray->disconnect);
  return s;
}

}  // namespace kestrun::desktop
