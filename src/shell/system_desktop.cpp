#include "shell/system_desktop.h"

#include "config/app_config.h"
#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/opener.h"

namespace vexlo {

namespace {

// The start-up entry when the configuration folder cannot be found.
class NoAutostart : public platform::Autostart {
 public:
  std::expected<void, std::string> enable() override { return std::unexpected(message()); }
  std::expected<void, std::string> disable() override { return {}; }

 private:
  static std::string message() {
    return "the configuration folder cannot be resolved (neither XDG_CONFIG_HOME nor HOME is set)";
  }
};

}  // namespace

DesktopServices system_desktop_services() {
  DesktopServices d;
  d.hotkeys = platform::make_global_hotkeys();
  d.notifier = platform::make_libnotify_notifier(std::string(config::product_name));
  if (auto config_dir = platform::user_config_dir()) {
    d.autostart =
        platform::make_xdg_autostart(*config_dir / "autostart" / (std::string(config::identifier) + ".desktop"),
                                     std::string(config::product_name), "--minimized");
  } else {
    d.autostart = std::make_shared<NoAutostart>();
  }
  d.open_uri = platform::open_default_uri;
  return d;
}

}  // namespace vexlo
