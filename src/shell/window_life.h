#pragma once
// Window "main" among the other windows of the desktop: bringing it forward,
// telling its page what to do, putting it away, and what its close button
// does. Everything here runs on the event-loop thread and reports nothing: a
// missing window or an undeliverable event is skipped.
#include <cstdint>
#include <string_view>

namespace vexlo {

class ShellState;

// Shows window "main", restores it from minimised and gives it the focus;
// a window that lost its page gets it back. `time`: the display server's
// time of the user action (0: now).
void show_main_window(ShellState& st, std::uint32_t time = 0);

// The message over a window whose page stopped again was closed: the window
// goes to the tray where one shows the program, else the program quits.
void close_window_without_page(ShellState& st);

// Sends "shell-action" with `action` (quick_ask, new_chat, settings,
// check_updates, quit) to the page in window "main".
void emit_shell_action(ShellState& st, std::string_view action);

// Window "main" exists, is visible, has the focus and is not minimised.
bool main_in_front(const ShellState& st);

// A tray host is running now, so a hidden window can be had back from the
// tray. Asked each time: a panel may start after the program.
bool tray_available(const ShellState& st);

// The hot key's "put away": hides the window when closeToTray is on and a
// tray shows the program, minimises it otherwise.
void put_main_window_away(ShellState& st);

// A request to close window "main". True when the window was put away
// instead (closeToTray on, a tray shows the program, and not quitting) and
// the program goes on; false when the program should end. The first time it
// is hidden to the tray, the one-time hint is shown and trayHintShown saved.
bool keep_running_on_close(ShellState& st);

}  // namespace vexlo
