#include "shell/quit.h"

#include <thread>

#include "platform/host.h"
#include "shell/shell_state.h"
#include "shell/window_life.h"

namespace vexlo {

namespace {

void end_now(const ShellState& st) {
  if (const auto exit = st.window().exit) exit(0);
}

}  // namespace

void begin_quit(ShellState& st) {
  if (st.quitting.exchange(true)) return;
  st.stop_taking_launches();
  const ShellWindow window = st.window();
  if (!window.exit) return;
  // Without a page that hears it, nothing waits to be saved.
  if (window.host == nullptr || !window.host->listens("shell-action")) {
    window.exit(0);
    return;
  }
  emit_shell_action(st, "quit");
  std::thread([exit = window.exit, delay = st.quit_delay()] {
    std::this_thread::sleep_for(delay);
    exit(0);
  }).detach();
}

void close_main_window(ShellState& st) {
  if (keep_running_on_close(st)) return;
  if (platform::MainWindow* window = st.window().window) window->hide();
  begin_quit(st);
}

void quit_on_signal(ShellState& st) {
  if (st.quitting.load()) {
    end_now(st);
    return;
  }
  begin_quit(st);
}

void page_gone(ShellState& st) {
  if (st.quitting.load()) end_now(st);
}

}  // namespace vexlo
