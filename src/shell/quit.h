#pragma once
// The quit: every way out of the program (the tray's Quit, closing window
// "main" without close to tray, a termination signal, the end of the desktop
// session) lets the page stop its run and write its saves before the program
// ends.

#include <chrono>
#include <functional>
#include <string_view>

namespace vexlo {

class ShellState;

// Sleeps for `time` of the program's running time: a stretch during which
// the program was stopped (SIGSTOP, a suspended computer) does not count;
// `stopped`, when given, is told of each such stretch.
void sleep_running(std::chrono::milliseconds time,
                   const std::function<void(std::chrono::steady_clock::duration)>& stopped = {});

// Waits with `wait` (which waits until the moment it is given, and answers
// whether what it waits for came) until the quit's deadline
// (ShellState::quit_deadline), looking at it again every little while; a
// quit with no grace period's thread of its own (one the page began) counts
// its running time here instead (`counts_stops`): a stretch during which the
// program was found stopped moves the deadline; otherwise such a stretch
// waits for that thread's next look, which moves it. False when the deadline
// came first.
bool wait_until_quit_deadline(const ShellState& st, bool counts_stops,
                              const std::function<bool(std::chrono::steady_clock::time_point)>& wait);

// How a quit ended the program, written as one line to the program's error
// output (the record a look at its log, or a test, reads): "the page
// finished" (its shell_quit), "its bound" (the grace period, or the page's
// finish waiting on restores, ran out), "no page to wait for", "a second
// signal", "the page's end" (its process ended); and, after one of those,
// "the end's bound" when the program's own end was cut short at its last
// moment (app/exit.h). Any thread.
void note_quit_end(std::string_view how);

// Sets quitting, stops taking later launches and sends "quit" to the page,
// which stops its run (waiting at most 2,500 ms), writes its pending saves
// and calls shell_quit; the program ends after the grace period (of its
// running time) in any case,
// and at once when no page listens. A quit already under way goes on as it
// is. Any thread.
void begin_quit(ShellState& st);

// Window "main" was asked to close (its title bar's close, the window
// manager's): put away to the tray when the settings ask for it, else hidden
// at once while the quit goes on. Event-loop thread.
void close_main_window(ShellState& st);

// A termination signal: the first begins the quit; one that comes while a
// quit is under way ends the program at once, unless it was sent together
// with the first signal (ShellState::signal_sent_with_the_first), which
// asked the same. Any thread.
void quit_on_signal(ShellState& st);

// The page's process ended: a quit under way has nothing left to wait for,
// and ends the program at once; otherwise links and launches wait for the
// page loaded again, as at a cold start. Any thread.
void page_gone(ShellState& st);

}  // namespace vexlo
