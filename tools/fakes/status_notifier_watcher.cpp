// A stand-in tray host: owns org.kde.StatusNotifierWatcher on the session bus, accepts item
// registrations and reports a host as present, so tray icons register as they would under a
// desktop's panel. Each registration is printed as "item <sender> <service-or-path>".
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// main registers only interfaces[0], so this must remain the first interface in the XML.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Ids are kept in registration order and never removed. A repeated registration appears twice in
// RegisteredStatusNotifierItems.
std::vector<std::string> g_items;

// Only RegisterStatusNotifierItem has any effect. Every other method, RegisterStatusNotifierHost
// included, just gets an empty reply.
void on_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    // "&s" borrows the string from `params` without copying, so `service` is valid only during
    // this call.
    g_variant_get(params, "(&s)", &service);
    // An item may register by object path; then its bus name is the sender.
    std::string id = service[0] == '/' ? std::string(sender) + service : std::string(service);
    g_items.push_back(id);
    // The raw service is printed, while the stored and signalled id is prefixed with the sender
    // for paths. For example, sender ":1.42" with "/StatusNotifierItem" becomes
    // ":1.42/StatusNotifierItem".
    std::printf("item %s %s\n", sender, service);
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", id.c_str()), nullptr);
  }
  // A null value replies with an empty tuple, matching methods that have no out arguments.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// A host is always reported as registered. Any property other than the first two falls through to
// the item list.
GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property,
                 GError**, gpointer) {
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& i : g_items) g_variant_builder_add(&b, "s", i.c_str());
  return g_variant_builder_end(&b);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "status-notifier-watcher: %s\n", error->message);
    return 1;
  }
  // No set_property handler is given because every property is read-only.
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                    nullptr, nullptr, &error);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The object is registered before the name is requested, so it already exists once the name
  // becomes visible. "ready" tells a test the name is owned.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char*, gpointer l) {
        // Losing the name, or failing to get it, stops the loop.
        g_main_loop_quit(static_cast<GMainLoop*>(l));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  // Reached only after the name is lost, so this exit is always a failure.
  return 1;
}
