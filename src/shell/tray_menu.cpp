/*
 * Builds the tray from the shell state and routes its menu choices to the window and quit paths.
 * build_tray reads the language once, when it builds the tray. relabel_tray_menu changes the
 * labels later through the tray the state holds.
 */
#include "shell/tray_menu.h"

#include <cstdio>

#include "config/app_config.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/linux/app_indicator_tray.h"
#include "shell/quit.h"
#include "shell/shell_state.h"
#include "shell/shell_texts.h"
#include "shell/tray_image.h"
#include "shell/window_life.h"

namespace vexlo {

void build_tray(ShellState& st) {
  // Each failure is only written to standard error; no tray is attached, so st.tray() stays null
  // and the program goes on.
  auto fail = [](const std::string& reason) {
    std::fprintf(stderr, "tray icon unavailable: %s\n", reason.c_str());
    std::fflush(stderr);
  };
  auto dir = platform::private_runtime_dir(config::identifier);
  if (!dir) return fail("no folder for the tray image (neither XDG_RUNTIME_DIR nor XDG_CACHE_HOME nor HOME is set)");
  platform::TraySpec spec;
  spec.id = st.tray_id();
  spec.tooltip = tray_tooltip(config::identifier, config::release_identifier);
  spec.labels = tray_labels(st.language());
  spec.image_size = tray_image_size(platform::desktop_dpi());
  spec.image_rgba = tray_image(spec.image_size);
  // The image goes to the tray as pixels, together with a folder under the private runtime
  // directory to keep it in.
  spec.image_dir = *dir / "tray";
  // Captures st by reference; the tray that calls it is held by st itself.
  spec.on_item = [&st](platform::TrayItem item) { handle_tray_menu_event(st, item); };
  auto tray = platform::make_app_indicator_tray(std::move(spec));
  if (!tray) return fail(tray.error());
  st.attach_tray(std::move(*tray));
}

void handle_tray_menu_event(ShellState& st, platform::TrayItem item) {
  using platform::TrayItem;
  switch (item) {
    // Each item that leads to the page shows the window first, so page_back has brought the page
    // back where needed before the action is sent.
    case TrayItem::open:
      show_main_window(st);
      break;
    case TrayItem::new_chat:
      show_main_window(st);
      emit_shell_action(st, "new_chat");
      break;
    case TrayItem::settings:
      show_main_window(st);
      emit_shell_action(st, "settings");
      break;
    case TrayItem::updates:
      show_main_window(st);
      emit_shell_action(st, "check_updates");
      break;
    case TrayItem::quit:
      begin_quit(st);
      break;
  }
}

void relabel_tray_menu(ShellState& st, std::string_view lang) {
  if (auto tray = st.tray()) tray->set_labels(tray_labels(lang));
}

}  // namespace vexlo
