#include "shell/quit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host.h"
#include "shell/shell_state.h"
#include "shell/window_life.h"

namespace vexlo {

namespace {

// How often the grace period looks at the clock; a look that comes this much
// later than asked found the program stopped meanwhile.
constexpr auto grace_step = std::chrono::milliseconds(50);
constexpr auto stopped_gap = std::chrono::milliseconds(1000);

// How long the program was stopped (SIGSTOP, a suspended computer) during a
// step of the clock that took `took`: zero when it ran. A stop counts as one
// step only.
std::chrono::steady_clock::duration stopped_during(std::chrono::steady_clock::duration took) {
  return took > stopped_gap ? took - std::chrono::steady_clock::duration(grace_step)
                            : std::chrono::steady_clock::duration::zero();
}

}  // namespace

void sleep_running(std::chrono::milliseconds time,
                   const std::function<void(std::chrono::steady_clock::duration)>& stopped) {
  using Clock = std::chrono::steady_clock;
  auto left = std::chrono::duration_cast<Clock::duration>(time);
  auto last = Clock::now();
  while (left > Clock::duration::zero()) {
    std::this_thread::sleep_for(std::min<Clock::duration>(grace_step, left));
    const auto now = Clock::now();
    const auto took = now - last;
    last = now;
    const auto stop = stopped_during(took);
    left -= took - stop;
    if (stop > Clock::duration::zero() && stopped) stopped(stop);
  }
}

bool wait_until_quit_deadline(const ShellState& st, bool counts_stops,
                              const std::function<bool(std::chrono::steady_clock::time_point)>& wait) {
  using Clock = std::chrono::steady_clock;
  const auto stopped = st.quit_stop_recorder();
  auto last = Clock::now();
  auto until = std::min(st.quit_deadline(), last + grace_step);
  // After a stop found here without `counts_stops`, the grace period's
  // thread moves the deadline at its next look: until then (a stop's gap at
  // most) a deadline passed is not the end.
  auto patience = last;
  for (;;) {
    if (wait(until)) return true;
    const auto now = Clock::now();
    const auto stop = stopped_during(now - last);
    last = now;
    if (stop > Clock::duration::zero()) {
      if (counts_stops) {
        stopped(stop);
      } else {
        patience = now + stopped_gap;
      }
    }
    const auto deadline = st.quit_deadline();
    if (now >= deadline && now >= patience) return false;
    until = std::min(std::max(deadline, patience), now + grace_step);
  }
}

void note_quit_end(std::string_view how) {
  std::fprintf(stderr, "Vexlo: the quit ended: %.*s\n", static_cast<int>(how.size()), how.data());
  std::fflush(stderr);
}

namespace {

void end_now(const ShellState& st, std::string_view how) {
  if (const auto exit = st.window().exit) {
    note_quit_end(how);
    exit(0);
  }
}

}  // namespace

void begin_quit(ShellState& st) {
  if (st.quitting.exchange(true)) return;
  st.mark_quit_began();
  st.stop_taking_launches();
  const ShellWindow window = st.window();
  if (!window.exit) return;
  // Without a page that hears it, nothing waits to be saved.
  if (window.host == nullptr || !window.host->listens("shell-action")) {
    note_quit_end("no page to wait for");
    window.exit(0);
    return;
  }
  emit_shell_action(st, "quit");
  // The stops it finds move the end's moments as well (ShellState).
  std::thread([exit = window.exit, delay = st.quit_delay(), stopped = st.quit_stop_recorder()] {
    sleep_running(delay, stopped);
    note_quit_end("its bound");
    exit(0);
  }).detach();
}

void close_main_window(ShellState& st) {
  if (keep_running_on_close(st)) return;
  if (platform::MainWindow* window = st.window().window) window->hide();
  begin_quit(st);
}

void quit_on_signal(ShellState& st) {
  if (st.signal_sent_with_the_first()) return;  // the same request
  if (st.quitting.load()) {
    st.end_at_once();
    end_now(st, "a second signal");
    return;
  }
  begin_quit(st);
}

void page_gone(ShellState& st) {
  st.page_ready.store(false);
  st.links_back_to_waiting();
  if (st.quitting.load()) end_now(st, "the page's end");
}

}  // namespace vexlo
