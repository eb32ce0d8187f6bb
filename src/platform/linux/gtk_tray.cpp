// The tray: an ayatana indicator. It has a menu and a title but no primary click and no
// tooltip, so the tooltip text becomes the title, and the middle click (the indicator's
// secondary activation) is reported as a released left click, which shows the main window.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <iostream>

#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_tray.h"
#include "platform/os.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

void on_menu_item(GtkMenuItem* item, gpointer data) {
  auto* spec = static_cast<TraySpec*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvane-id"));
  if (spec->on_menu && id != nullptr) spec->on_menu(id);
}

void on_secondary_activate(GtkMenuItem*, gpointer data) {
  auto* spec = static_cast<TraySpec*>(data);
  if (spec->on_icon) spec->on_icon(TrayIconEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
}

// The indicator takes icons by name from a folder: the RGBA image is written there as PNG.
std::optional<fs::path> write_icon(const TraySpec& spec, const std::string& name) {
  if (spec.icon_rgba == nullptr || spec.icon_width <= 0 || spec.icon_height <= 0) return std::nullopt;
  auto local = known_folder(KnownFolder::LocalAppData);
  if (!local) return std::nullopt;
  const fs::path dir = *local / "Corvane" / "tray";
  std::error_code ec;
  fs::create_directories(dir, ec);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(spec.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_width,
                                               spec.icon_height, spec.icon_width * 4, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, (dir / (name + ".png")).c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return std::nullopt;
  return dir;
}

// A watcher can run with no panel that draws its items: it says so in IsStatusNotifierHostRegistered.
// A watcher that does not answer is taken at its word of having accepted the icon.
bool watcher_has_host() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return true;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool host = !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return host;
}

// Without a StatusNotifier watcher (no session bus, or none on it) the indicator falls back
// to an old-style status icon after a moment. That fallback reads past the end of the icon
// theme's search path while it looks for the indicator's icon folder there (libayatana-
// appindicator 0.5.92): it reads on until it meets a non-null word, which with AddressSanitizer's
// allocator ran off into unmapped memory and ended the program. The program counts the tray as
// shown only through a watcher with a host, and closing the window then quits, so it never
// relies on that icon: the fallback is switched off before the first indicator is made.
void without_status_icon_fallback() {
  auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  klass->fallback = nullptr;
  g_type_class_unref(klass);
}

// Whether a StatusNotifierWatcher owns its name on the session bus now.
bool watcher_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned == TRUE;
}

// The menu's and the middle click's handlers keep `kept`, which outlives the indicator.
AppIndicator* make_indicator(TraySpec* kept) {
  const TraySpec& spec = *kept;
  const std::string id = spec.id.empty() ? std::string("corvane-tray") : spec.id;
  AppIndicator* indicator = nullptr;
  if (auto dir = write_icon(spec, id)) {
    indicator = app_indicator_new_with_path(id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            dir->c_str());
  } else {
    indicator = app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  }
  if (indicator == nullptr) return nullptr;
  app_indicator_set_title(indicator, spec.tooltip.c_str());

  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : spec.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    g_object_set_data_full(G_OBJECT(entry), "corvane-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), kept);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    gtk_widget_show(entry);
  }
  app_indicator_set_menu(indicator, GTK_MENU(menu));

  // Not part of the menu: activated only by the middle click on the indicator.
  GtkWidget* secondary = gtk_menu_item_new();
  g_object_ref_sink(secondary);
  gtk_widget_show(secondary);
  g_signal_connect(secondary, "activate", G_CALLBACK(on_secondary_activate), kept);
  app_indicator_set_secondary_activate_target(indicator, secondary);

  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return indicator;
}

bool indicator_connected(GObject* indicator) {
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  return connected == TRUE;
}

}  // namespace

Status GtkDesktop::create_tray(const TraySpec& spec) {
  return call_on_main([this, spec]() -> Status {
    if (automation_ && env(kFailTrayVariable).value_or("") == "1") {
      return fail("the tray icon cannot be built (" + std::string(kFailTrayVariable) + ")");
    }
    if (automation_ && env(kTestTrayVariable).value_or("") != "1") return {};  // driven runs have no tray
    if (tray_ != nullptr) return fail("the tray icon exists already");
    tray_spec_ = std::make_unique<TraySpec>(spec);
    without_status_icon_fallback();
    AppIndicator* indicator = nullptr;
    if (automation_ && env(kLoseTrayVariable).value_or("") == "1") {
      // The library's answers (its connection, the watcher's name) go to a loop that never
      // runs: the indicator stays without a watcher as a lost race leaves it.
      GMainContext* never_run = g_main_context_new();
      g_main_context_push_thread_default(never_run);
      indicator = make_indicator(tray_spec_.get());
      g_main_context_pop_thread_default(never_run);
    } else {
      indicator = make_indicator(tray_spec_.get());
    }
    if (indicator == nullptr) return fail("failed to create the tray icon");
    tray_ = G_OBJECT(indicator);
    tray_watch_ = {};
    g_timeout_add(
        kTrayCheckMillis,
        [](gpointer data) -> gboolean { return static_cast<GtkDesktop*>(data)->check_tray() ? TRUE : FALSE; },
        this);
    return {};
  });
}

bool GtkDesktop::check_tray() {
  if (tray_ == nullptr || quitting_) return false;
  const bool connected = indicator_connected(tray_);
  const TrayStep step = next_tray_step(tray_watch_, TrayCheck{connected, !connected && watcher_present()});
  if (step != TrayStep::Remake) return step == TrayStep::Keep;
  std::cerr << "corvane: the tray icon was not taken in by the panel's watcher; it is made again" << std::endl;
  // The old one gives up its object path first (its dispose takes it off the bus), so the new
  // one, which has the same id, can take it.
  GObject* old = tray_;
  tray_ = nullptr;
  g_object_run_dispose(old);
  g_object_unref(old);
  AppIndicator* again = make_indicator(tray_spec_.get());
  if (again == nullptr) return false;
  tray_ = G_OBJECT(again);
  return true;
}

// The indicator's creation succeeds without any panel, so the panel is asked for: the indicator's
// "connected" is true while a StatusNotifier watcher holds its icon (it follows the watcher coming
// and going), and that watcher must have a host that draws it.
bool GtkDesktop::tray_shown() {
  return call_on_main([this] {
    if (tray_ == nullptr) return false;
    return indicator_connected(tray_) && watcher_has_host();
  });
}

}  // namespace corvane::platform
