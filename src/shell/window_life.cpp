/*
 * Decides what happens to window "main" when it is shown, closed or put away, using the
 * close_to_tray setting and whether a tray host is present. Each function reads a copy of the
 * window record from the state. When there is no window, there is nothing to show or hide.
 */
#include "shell/window_life.h"

#include <string>

#include "platform/host.h"
#include "shell/quit.h"
#include "shell/shell_settings.h"
#include "shell/shell_state.h"
#include "shell/shell_texts.h"

namespace vexlo {

void show_main_window(ShellState& st, std::uint32_t time) {
  const ShellWindow shell = st.window();
  if (shell.window == nullptr) return;
  shell.window->show();
  // restore brings back a minimised window, which show alone does not do; focus then uses the
  // event time it was given.
  shell.window->restore();
  shell.window->focus(time);
  if (shell.page_back) shell.page_back();
}

void close_window_without_page(ShellState& st) {
  platform::MainWindow* window = st.window().window;
  if (window != nullptr) window->hide();
  // Ends the program when nothing could bring the window back (no window, or no tray host) or when
  // a quit is already under way.
  if (window == nullptr || !tray_available(st) || st.quitting.load()) begin_quit(st);
}

void emit_shell_action(ShellState& st, std::string_view action) {
  platform::Host* host = st.window().host;
  if (host != nullptr) host->emit("shell-action", json(std::string(action)));
}

bool main_in_front(const ShellState& st) {
  const platform::MainWindow* window = st.window().window;
  return window != nullptr && window->visible() && window->focused() && !window->minimized();
}

bool tray_available(const ShellState& st) {
  auto tray = st.tray();
  return tray != nullptr && tray->host_present();
}

void put_main_window_away(ShellState& st) {
  platform::MainWindow* window = st.window().window;
  if (window == nullptr) return;
  // Hiding needs both the setting and a tray host; otherwise the window is only minimised, so it
  // can still be found.
  if (st.settings().close_to_tray && tray_available(st)) {
    window->hide();
  } else {
    window->minimize();
  }
}

bool keep_running_on_close(ShellState& st) {
  // A close during a quit must go through, so quitting is checked before anything else.
  if (st.quitting.load()) return false;
  if (!st.settings().close_to_tray) return false;
  platform::MainWindow* window = st.window().window;
  if (window == nullptr) return false;
  // Without a tray a hidden window could not be found again, and there
  // would be no Quit: closing ends the program as with the setting off.
  if (!tray_available(st)) return false;
  window->hide();
  // mark_tray_hint_shown returns settings only the first time, so the save and the notice happen
  // once. Without a notifier, no notice is shown, but the hint still counts as shown.
  if (auto settings = st.mark_tray_hint_shown()) {
    (void)save_shell_settings(st, *settings);  // a failure only shows the hint again next start
    const std::string lang = st.language();
    if (auto notifier = st.desktop().notifier) {
      notifier->show(std::string(shell_text(lang, "tray_hint")), std::string(shell_text(lang, "tray_hint_body")));
    }
  }
  // True means the window was hidden and the program keeps running.
  return true;
}

}  // namespace vexlo
