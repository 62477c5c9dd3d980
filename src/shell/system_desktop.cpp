/*
 * Assembles the real desktop services for this system. When the configuration folder or the
 * program's own path is unknown, the autostart service falls back to one that only reports why it
 * cannot work.
 */
#include "shell/system_desktop.h"

#include "config/app_config.h"
#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/opener.h"
#include "shell/launcher.h"

namespace vexlo {

namespace {

// The start-up entry when it cannot be written: the reason instead.
class NoAutostart : public platform::Autostart {
 public:
  explicit NoAutostart(std::string reason) : reason_(std::move(reason)) {}
  std::expected<void, std::string> enable() override { return std::unexpected(reason_); }
  // Turning start-up off always reports success, so the reason shows only when the user tries to
  // turn it on.
  std::expected<void, std::string> disable() override { return {}; }

 private:
  std::string reason_;
};

}  // namespace

DesktopServices system_desktop_services() {
  DesktopServices d;
  d.hotkeys = platform::make_global_hotkeys();
  d.notifier = platform::make_libnotify_notifier(std::string(config::product_name));
  auto config_dir = platform::user_config_dir();
  auto program = started_program_path();
  // The configuration folder is checked first, so its message wins when both are missing.
  if (!config_dir) {
    d.autostart = std::make_shared<NoAutostart>(
        "the configuration folder cannot be resolved (neither XDG_CONFIG_HOME nor HOME is set)");
  } else if (!program) {
    d.autostart = std::make_shared<NoAutostart>(program.error());
  } else {
    // The entry goes to <config>/autostart/<identifier>.desktop and starts the program with
    // --minimized.
    d.autostart =
        platform::make_xdg_autostart(*config_dir / "autostart" / (std::string(config::identifier) + ".desktop"),
                                     *program, std::string(config::product_name), "--minimized");
  }
  d.open_uri = platform::open_default_uri;
  return d;
}

}  // namespace vexlo
