#include "tray/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include "generated/tray_texts.h"
#include "kestrun/mutex.h"
#include "tray/tray_labels.h"

namespace kestrun::desktop {

namespace {

// libayatana-appindicator3 / libappindicator3 entry points (same C signatures in both).
using IndicatorNew = GObject* (*)(const char* id, const char* icon_name, int category);
using IndicatorSetStatus = void (*)(GObject*, int);
using IndicatorSetMenu = void (*)(GObject*, GtkMenu*);
using IndicatorSetTitle = void (*)(GObject*, const char*);
constexpr int kCategoryApplicationStatus = 0;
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

}  // namespace

bool build_tray(TrayMenuHandler on_item) {
  void* lib = load_indicator_library();
  if (!lib) return false;
  auto indicator_new = reinterpret_cast<IndicatorNew>(::dlsym(lib, "app_indicator_new"));
  auto set_status = reinterpret_cast<IndicatorSetStatus>(::dlsym(lib, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<IndicatorSetMenu>(::dlsym(lib, "app_indicator_set_menu"));
  auto set_title = reinterpret_cast<IndicatorSetTitle>(::dlsym(lib, "app_indicator_set_title"));
  if (!indicator_new || !set_status || !set_menu) return false;

  auto* record = new TrayRecord;
  record->on_item = std::move(on_item);
  GtkWidget* menu = gtk_menu_new();
  record->open = add_item(menu, kTrayOpen, "open", record);
  record->disconnect = add_item(menu, kTrayDisconnect, "disconnect", record);
  gtk_widget_set_sensitive(record->disconnect, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  record->quit = add_item(menu, kTrayQuit, "quit", record);
  gtk_widget_show_all(menu);

  // No product icon ships yet, so the icon is left unset (an empty name).
  record->indicator = indicator_new("main", "", kCategoryApplicationStatus);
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
