/*
 * Passes a launcher's XDG_ACTIVATION_TOKEN through a GtkApplication. new_application builds a
 * GtkApplication subclass, registered once on first use. A second start then adds the token to the
 * platform data it sends to the first instance, after GTK's own entries. take_activation_token, in
 * the first instance, hands the token to a Wayland display and removes it from the environment.
 */
#include "app/activation.h"

#include <gdk/gdkwayland.h>

#include <cstdlib>

namespace kestrun::desktop {

namespace {

constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";

GType application_type() {
  static GType type = 0;
  // The type is registered on the first call only; later calls return the cached value.
  if (type != 0) return type;
  GTypeQuery query{};
  g_type_query(GTK_TYPE_APPLICATION, &query);
  // The subclass adds no fields, so it reuses the parent's class and instance sizes.
  type = g_type_register_static_simple(
      GTK_TYPE_APPLICATION, "KestrunApplication", query.class_size,
      +[](gpointer klass, gpointer) {
        auto* app_class = static_cast<GApplicationClass*>(klass);
        // The lambdas are converted to plain function pointers with +, so they cannot capture
        // anything. The parent's handler is therefore kept in a function-local static.
        static void (*chained)(GApplication*, GVariantBuilder*) = app_class->add_platform_data;
        app_class->add_platform_data = +[](GApplication* app, GVariantBuilder* builder) {
          // GTK's own entry comes first and wins a lookup when the launcher gave both.
          chained(app, builder);
          const char* token = std::getenv(kTokenVariable);
          // g_variant_new_string needs valid UTF-8, so an empty or invalid token is left out.
          if (token && *token && g_utf8_validate(token, -1, nullptr))
            g_variant_builder_add(builder, "{sv}", "desktop-startup-id",
                                  g_variant_new_string(token));
        };
      },
      query.instance_size, nullptr, G_TYPE_FLAG_NONE);
  return type;
}

}  // namespace

GtkApplication* new_application(const char* id, GApplicationFlags flags) {
  return GTK_APPLICATION(
      g_object_new(application_type(), "application-id", id, "flags", flags, nullptr));
}

void take_activation_token() {
  const char* token = std::getenv(kTokenVariable);
  // With no token, the environment is not touched.
  if (!token || !*token) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, token);
  // The variable is removed whether or not the display was Wayland.
  g_unsetenv(kTokenVariable);
}

}  // namespace kestrun::desktop
