// The desktop's side of the tray on the session bus, for the end-to-end tests.
//
//   corvane-e2e-tray watch              a StatusNotifierWatcher: prints "ready", then
//                                       "item BUS PATH" for every tray icon that registers
//   corvane-e2e-tray watch no-host      the same watcher with no panel behind it
//                                       (IsStatusNotifierHostRegistered is false)
//   corvane-e2e-tray menu BUS PATH      the icon's title and its menu (com.canonical.dbusmenu)
//                                       as one JSON line: {"title","menu","items":[{id,label,enabled,visible}]}
//   corvane-e2e-tray click BUS MENU ID  sends the "clicked" event to that menu item
//
// A desktop's panel does the same: it owns the watcher name, reads the icon's menu layout
// and reports the user's clicks as events.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Serves both as the bus name to own and as the interface of the emitted signals.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// GDBus checks incoming calls against this description, so the handlers see only the methods and
// properties listed here and can treat their last branch as the one name left.
constexpr const char* kWatcherXml = R"(<node>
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
</node>)";

// Owns its strings and frees them with g_free. watch() creates it before the object is exported,
// since both handlers use it.
GPtrArray* g_items = nullptr;  // "BUS/PATH" texts
bool g_host = true;            // a panel draws the items

// Records a registering icon, answers the caller, then announces the icon on the bus and on
// stdout. An icon that registers twice is listed and printed twice.
void on_watcher_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    // "&s" borrows the text from parameters, so it is copied into strings below.
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An object path names an item of the caller; a bus name an item at the usual path.
    const std::string bus = service[0] == '/' ? std::string(sender) : std::string(service);
    // From sender ":1.42", "/a/b" becomes bus ":1.42" and path "/a/b"; "org.x" becomes bus "org.x"
    // and path "/StatusNotifierItem".
    const std::string path = service[0] == '/' ? std::string(service) : std::string("/StatusNotifierItem");
    const std::string item = bus + path;
    g_ptr_array_add(g_items, g_strdup(item.c_str()));
    // This also gives up the invocation, which must be answered exactly once and not touched
    // afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
    std::printf("item %s %s\n", bus.c_str(), path.c_str());
    // Output into a pipe is buffered in blocks; without the flush a waiting test would not see the
    // line.
    std::fflush(stdout);
    return;
  }
  // A host that registers only gets its empty answer; g_host stays as the command line set it.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError**, gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(g_host);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // The property left is RegisteredStatusNotifierItems. With no icons the builder still yields an
  // empty list, because its type is given up front.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (guint i = 0; i < g_items->len; ++i) {
    g_variant_builder_add(&list, "s", static_cast<const char*>(g_ptr_array_index(g_items, i)));
  }
  return g_variant_builder_end(&list);
}

int watch() {
  g_items = g_ptr_array_new_with_free_func(g_free);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_watcher_call, on_watcher_property, nullptr, {}};
  // The object is exported before the name is requested, so whoever sees the name appear already
  // finds the watcher behind it.
  if (g_dbus_connection_register_object(bus, kWatcherPath, node->interfaces[0], &vtable, nullptr, nullptr, &error) ==
      0) {
    std::fprintf(stderr, "cannot export the watcher: %s\n", error->message);
    return 2;
  }
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", kWatcherName, 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // Stays 0 when the call itself fails, so the check below catches that case as well as a refused
  // name.
  guint32 reply = 0;
  if (owned != nullptr) {
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
  }
  // Without queueing, a name held by someone else gives 3 at once, and the watcher stops instead
  // of waiting behind a real panel.
  if (reply != 1 /* primary owner */) {
    std::fprintf(stderr, "cannot own %s\n", kWatcherName);
    return 2;
  }
  // Printed only once the name is owned: an application started after this line finds the watcher
  // on its first try.
  std::printf("ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Nothing here quits the loop, so the watcher runs until the process is ended from outside.
  g_main_loop_run(loop);
  return 0;
}

// Makes one blocking call with a limit of 10 seconds. A failure or a reply of another type ends
// the process with code 3, so callers never get null; they own the returned reference. Floating
// args are taken over by the call.
GVariant* call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
               GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, G_VARIANT_TYPE(reply_type),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "%s.%s on %s %s: %s\n", iface, method, dest, path, error->message);
    std::exit(3);
  }
  return reply;
}

// Reads one property of the icon. The value comes wrapped in a variant, and one that is neither a
// string nor an object path gives an empty text.
std::string item_property(GDBusConnection* bus, const char* dest, const char* path, const char* name) {
  GVariant* reply = call(bus, dest, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  // The text was copied above, so value and reply can go now.
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Asks the icon for its title and menu path, fetches the layout from that path on the same bus
// name, and prints it all as one line. The menu path is printed too, since click() needs it.
int menu(const char* dest, const char* item_path) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 2;
  const std::string title = item_property(bus, dest, item_path, "Title");
  const std::string menu_path = item_property(bus, dest, item_path, "Menu");
  const gchar* no_names[] = {nullptr};
  // Parent 0 is the root, depth -1 asks for all levels, and the empty name list asks for all
  // properties.
  GVariant* reply = call(bus, dest, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_names), "(u(ia{sv}av))");
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // A layout node is (id, properties, children), so index 2 holds the children. Only this first
  // level is printed; entries of submenus are not.
  GVariant* children = g_variant_get_child_value(root, 2);
  std::string items;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children travel as an array of variants, so each has to be unwrapped before its id and
    // properties can be read.
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    // The menu protocol lets an item leave out properties that have their default value. A lookup
    // that finds nothing leaves its variable alone, so these starting values are what gets printed
    // then.
    const gchar* label = "";
    gboolean enabled = TRUE, visible = TRUE;
    const gchar* type = "standard";
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "enabled", "b", &enabled);
    g_variant_lookup(props, "visible", "b", &visible);
    g_variant_lookup(props, "type", "&s", &type);
    if (!items.empty()) items += ",";
    items += "{\"id\":" + std::to_string(id) + ",\"label\":" + json_text(label) +
             ",\"enabled\":" + (enabled ? "true" : "false") + ",\"visible\":" + (visible ? "true" : "false") +
             ",\"type\":" + json_text(type) + "}";
    // label and type point into props, so it may be released only after the item's text is built.
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  std::printf("{\"title\":%s,\"menu\":%s,\"items\":[%s]}\n", json_text(title).c_str(), json_text(menu_path).c_str(),
              items.c_str());
  return 0;
}

// Sends the event with a dummy integer as data and 0 as timestamp, and waits for the empty reply,
// so a failed delivery shows in the exit code. An ID that is not a number is read as 0, the menu's
// root.
int click(const char* dest, const char* menu_path, const char* id) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 2;
  g_variant_unref(call(bus, dest, menu_path, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", std::atoi(id), "clicked", g_variant_new_int32(0), 0u), "()"));
  return 0;
}

}  // namespace

// The exit code tells the outcome: 0 done, 1 wrong usage, 2 no bus or no watcher set up, 3 a
// failed call. Argument counts must match exactly, so a surplus argument ends in the usage text.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "watch" && argc == 2) return watch();
  if (command == "watch" && argc == 3 && std::strcmp(argv[2], "no-host") == 0) {
    // Must be set before watch(), which starts answering property reads and does not return while
    // it serves.
    g_host = false;
    return watch();
  }
  if (command == "menu" && argc == 4) return menu(argv[2], argv[3]);
  if (command == "click" && argc == 5) return click(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: %s watch [no-host] | menu BUS PATH | click BUS MENU ID\n", argv[0]);
  return 1;
}
