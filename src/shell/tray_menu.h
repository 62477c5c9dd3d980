#pragma once
// The tray icon, its menu and the tray's Quit.
#include <string_view>

#include "platform/desktop.h"

namespace vexlo {

class ShellState;

// Builds the tray icon and menu (texts in the current language) and hands
// it to `st`. A failure is reported on standard error as "tray icon
// unavailable: <reason>" and the program goes on without a tray.
void build_tray(ShellState& st);

// A menu item was chosen: Open shows window "main"; New chat, Settings and
// Check for updates show it and send new_chat, settings or check_updates to
// the page; Quit begins the quit without showing the window.
void handle_tray_menu_event(ShellState& st, platform::TrayItem item);

// Sets the five menu texts in `lang` (nothing without a tray).
void relabel_tray_menu(ShellState& st, std::string_view lang);

}  // namespace vexlo
