#include "platform/linux/app_indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <atomic>
#include <memory>

#include "base/os_error.h"
#include "platform/fs.h"

namespace vexlo::platform {

namespace {

constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";
constexpr char image_name[] = "vexlo-tray";

class AppIndicatorTray : public Tray {
 public:
  // `bus` is the session bus, held for the tray's life (see make_app_indicator_tray).
  AppIndicatorTray(std::function<void(TrayItem)> on_item, GDBusConnection* bus)
      : on_item_(std::move(on_item)), bus_(bus) {}

  ~AppIndicatorTray() override {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (indicator_ != nullptr) g_object_unref(indicator_);
    g_object_unref(bus_);
  }

  void build(const TraySpec& spec, const std::string& image_dir) {
    GtkWidget* menu = gtk_menu_new();
    for (std::size_t i = 0; i < tray_item_count; ++i) {
      items_[i] = gtk_menu_item_new_with_label(spec.labels[i].c_str());
      slots_[i] = Slot{this, static_cast<TrayItem>(i)};
      g_signal_connect(items_[i], "activate", G_CALLBACK(on_activate), &slots_[i]);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), items_[i]);
      // Separators after New chat and after Settings.
      const auto item = static_cast<TrayItem>(i);
      if (item == TrayItem::new_chat || item == TrayItem::settings) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      }
    }
    gtk_widget_show_all(menu);

    indicator_ = app_indicator_new_with_path(spec.id.c_str(), image_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             image_dir.c_str());
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(indicator_, items_[0]);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);

    // Whether a panel (its watcher) is on the session bus, followed as it
    // comes and goes.
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished,
                              this, nullptr);
  }

  void set_labels(const TrayLabels& labels) override {
    for (std::size_t i = 0; i < tray_item_count; ++i)
      gtk_menu_item_set_label(GTK_MENU_ITEM(items_[i]), labels[i].c_str());
  }

  bool host_present() const override { return host_.load(); }

 private:
  struct Slot {
    AppIndicatorTray* tray = nullptr;
    TrayItem item = TrayItem::open;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    if (slot->tray->on_item_) slot->tray->on_item_(slot->item);
  }
  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<AppIndicatorTray*>(data)->host_.store(true);
  }
  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<AppIndicatorTray*>(data)->host_.store(false);
  }

  std::function<void(TrayItem)> on_item_;
  GDBusConnection* bus_;
  std::array<GtkWidget*, tray_item_count> items_{};
  std::array<Slot, tray_item_count> slots_{};
  AppIndicator* indicator_ = nullptr;
  guint watch_ = 0;
  std::atomic<bool> host_{false};
};

std::expected<void, std::string> write_png(const TraySpec& spec, const std::filesystem::path& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(spec.image_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.image_size,
                                               spec.image_size, spec.image_size * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (!encoded) {
    std::string message = error != nullptr ? error->message : "the image cannot be encoded";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(message);
  }
  auto written = replace_file_synced(path, path.string() + ".tmp", std::string_view(buffer, size));
  g_free(buffer);
  if (!written) return std::unexpected("cannot write " + path.string() + ": " + os_error_text(written.error()));
  return {};
}

}  // namespace

std::expected<std::shared_ptr<Tray>, std::string> make_app_indicator_tray(TraySpec spec) {
  if (gdk_display_get_default() == nullptr) return std::unexpected("no display");
  // The icon lives on the session bus; without one there is nothing to show.
  // The tray keeps the connection for its life: the process's session bus is
  // shared by everything that asks for it only while someone holds it, and the
  // indicator and the name watch ask for it again right after. Let go here, it
  // could be closing on its worker thread as they took it, and the indicator
  // would then never register (seen on a loaded machine).
  GError* bus_error = nullptr;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error), g_object_unref);
  if (bus == nullptr) {
    std::string message = "no session bus: " + std::string(bus_error != nullptr ? bus_error->message : "unknown");
    if (bus_error != nullptr) g_error_free(bus_error);
    return std::unexpected(message);
  }
  const auto side = static_cast<std::size_t>(spec.image_size);
  if (spec.image_rgba.size() != side * side * 4) {
    return std::unexpected("the tray image has the wrong size");
  }
  if (auto made = create_private_dirs(spec.image_dir); !made) {
    return std::unexpected("cannot create " + spec.image_dir.string() + ": " + os_error_text(made.error()));
  }
  if (auto png = write_png(spec, spec.image_dir / (std::string(image_name) + ".png")); !png) {
    return std::unexpected(png.error());
  }
  auto tray = std::make_shared<AppIndicatorTray>(std::move(spec.on_item), bus.release());
  tray->build(spec, spec.image_dir.string());
  return tray;
}

double desktop_dpi() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return 96.0;
  double dpi = gdk_screen_get_resolution(screen);
  if (dpi <= 0) dpi = 96.0;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_screen_get_display(screen));
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return dpi * (scale > 0 ? scale : 1);
}

}  // namespace vexlo::platform
