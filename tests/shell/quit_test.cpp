// Every way out of the program lets the page stop its run and save first, on
// a fake desktop.
#include "shell/quit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/headless_host.h"
#include "shell/shell_state.h"
#include "shell/tray_menu.h"
#include "shell/window_life.h"
#include "store/json_file.h"
#include "support/fake_desktop.h"
#include "support/launches.h"
#include "support/test_env.h"

namespace vexlo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The grace period of these tests.
constexpr auto grace = 200ms;

// Window "main" with a page (listening to the shell's actions unless told
// otherwise), a tray, and a server taking later launches; the program's end
// is recorded instead of happening.
class Program {
 public:
  explicit Program(bool page_listens = true, std::chrono::milliseconds quit_delay = grace)
      : st_(options(data_.path(), quit_delay)) {
    if (page_listens) (void)host.host_command(platform::host_command::listen, {{"event", "shell-action"}});
    st_.attach_tray(tray);
    // The grace period's thread may outlive the test: it records into what it holds.
    st_.attach_window(ShellWindow{&window, &host,
                                  [ends = ends_](int code) {
                                    std::lock_guard guard(ends->mutex);
                                    ends->at.push_back({code, Clock::now()});
                                    ends->ended.notify_all();
                                  },
                                  nullptr});
    auto server = serve_launches(run_.path());
    if (server != nullptr) st_.hold_launch_server(std::move(server));
  }

  ShellState& st() { return st_; }
  bool takes_launches() const { return test::takes_launches(run_.path()); }
  // How many times the page was told to quit.
  int quits_sent() const {
    int n = 0;
    for (const auto& m : host.messages())
      n += m == json{{"kind", "event"}, {"event", "shell-action"}, {"payload", "quit"}};
    return n;
  }
  // The first end of the program: its code and time; nullopt after 30 s.
  std::optional<std::pair<int, Clock::time_point>> first_end() {
    std::unique_lock lock(ends_->mutex);
    if (!ends_->ended.wait_for(lock, 30s, [&] { return !ends_->at.empty(); })) return std::nullopt;
    return ends_->at.front();
  }
  std::size_t ends() {
    std::lock_guard guard(ends_->mutex);
    return ends_->at.size();
  }
  // Whether the program ended before `t` (the grace period's thread may end
  // it at `t` or later, however slow the machine).
  bool ended_before(Clock::time_point t) {
    std::lock_guard guard(ends_->mutex);
    return std::ranges::any_of(ends_->at, [&](const auto& end) { return end.second < t; });
  }

  platform::HeadlessHost host;
  FakeWindow window;
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();

 private:
  ShellStateOptions options(const std::filesystem::path& data, std::chrono::milliseconds quit_delay) {
    ShellStateOptions o;
    o.settings_path = data / "shell.json";
    o.documents = std::make_shared<PathLocks>();
    o.desktop = fakes_.services();
    o.quit_delay = quit_delay;
    return o;
  }

  struct Ends {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::pair<int, Clock::time_point>> at;
  };

  TempDir run_;
  TempDir data_;
  FakeDesktop fakes_;
  std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
  ShellState st_;
};

using Calls = std::vector<std::string>;

TEST(Quit, EveryWayOutLetsThePageSaveFirst) {
  const struct {
    const char* way;
    std::function<void(ShellState&)> quit;
    Calls window;  // what the window was asked at once
  } ways[] = {
      {"the title bar's or the window manager's close", close_main_window, {"hide"}},
      {"a termination signal", quit_on_signal, {}},
      {"the tray's Quit", [](ShellState& st) { handle_tray_menu_event(st, platform::TrayItem::quit); }, {}},
      {"the end of the desktop session", begin_quit, {}},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    Program program;
    ASSERT_TRUE(program.takes_launches());
    const auto asked = Clock::now();
    way.quit(program.st());
    EXPECT_TRUE(program.st().quitting);
    // From the first moment of the quit, a launch waits for a new program.
    EXPECT_FALSE(program.takes_launches());
    EXPECT_EQ(program.window.calls, way.window);
    EXPECT_EQ(program.quits_sent(), 1);
    EXPECT_FALSE(program.ended_before(asked + grace)) << "the page is given its time";
    // The page's shell_quit ends the program; without it, the grace period does.
    const auto end = program.first_end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->first, 0);
    EXPECT_GE(end->second - asked, grace);
  }
}

// The quit's bound counts from its first moment, not from the page's answer:
// what waits on it (the restores under way) ends within the bound of the ask.
TEST(Quit, TheBoundCountsFromTheAskNotFromThePagesAnswer) {
  Program program;
  begin_quit(program.st());
  const auto asked = Clock::now();
  ASSERT_EQ(program.quits_sent(), 1);
  // The page answers later (its shell_quit marks the quit as well).
  std::this_thread::sleep_for(50ms);
  program.st().mark_quit_began();
  EXPECT_LE(program.st().quit_deadline(), asked + grace);
}

TEST(Quit, DuringTheQuitACloseOnlyHidesAndASignalEndsAtOnce) {
  Program program;
  const auto asked = Clock::now();
  close_main_window(program.st());
  program.window.calls.clear();
  close_main_window(program.st());
  handle_tray_menu_event(program.st(), platform::TrayItem::quit);
  EXPECT_EQ(program.window.calls, Calls{"hide"});
  EXPECT_EQ(program.quits_sent(), 1);
  EXPECT_FALSE(program.ended_before(asked + grace));
  // A second signal (one insists) ends the program before it returns, not
  // the grace period's thread later, and waits for no MCP server's stop.
  quit_on_signal(program.st());
  EXPECT_GE(program.ends(), 1u);
  const auto servers_waited_for_until = program.st().servers_stop_deadline();
  EXPECT_LE(servers_waited_for_until, Clock::now());
}

// The system sends several termination signals for one request (a closed
// terminal's hang-up reaches its foreground job twice, a session's end sends
// SIGTERM and SIGHUP together): they let the page save as one does; only a
// signal that comes later insists.
TEST(Quit, SignalsSentTogetherAreOneRequestAndALaterOneInsists) {
  // A grace period that outlasts the test: only an insisting signal ends it.
  Program program(true, 600s);
  const auto asked = Clock::now();
  quit_on_signal(program.st());
  // The first signal was heard by now: a signal a whole window after this
  // is a later one, however slowly the first was handled.
  const auto first_heard = Clock::now();
  quit_on_signal(program.st());
  quit_on_signal(program.st());
  EXPECT_EQ(program.ends(), 0u) << "the page was not let save";
  EXPECT_EQ(program.quits_sent(), 1);
  std::this_thread::sleep_until(first_heard + signals_sent_together);
  quit_on_signal(program.st());
  EXPECT_GE(program.ends(), 1u);
  EXPECT_FALSE(program.ended_before(asked + signals_sent_together));
}

TEST(Quit, WithoutAPageThatHearsItTheProgramEndsAtOnce) {
  {
    Program program(false);
    quit_on_signal(program.st());
    EXPECT_EQ(program.ends(), 1u);
    EXPECT_EQ(program.quits_sent(), 0);
  }
  {
    // The page's process ended before the quit.
    Program program;
    program.host.page_gone();
    page_gone(program.st());
    EXPECT_EQ(program.ends(), 0u) << "no quit yet";
    quit_on_signal(program.st());
    EXPECT_EQ(program.ends(), 1u);
  }
  {
    // The page's process ended while the quit waited for it: the program
    // ends before page_gone returns.
    Program program;
    const auto asked = Clock::now();
    quit_on_signal(program.st());
    EXPECT_FALSE(program.ended_before(asked + grace));
    page_gone(program.st());
    EXPECT_GE(program.ends(), 1u);
  }
}

TEST(Quit, CloseToTrayKeepsTheProgram) {
  Program program;
  ShellSettings settings;
  settings.close_to_tray = true;
  program.st().set_settings(settings);
  close_main_window(program.st());
  EXPECT_FALSE(program.st().quitting);
  EXPECT_EQ(program.quits_sent(), 0);
  EXPECT_EQ(program.window.calls, Calls{"hide"});
  // Without a panel to bring it back from, closing quits.
  program.tray->host = false;
  close_main_window(program.st());
  EXPECT_TRUE(program.st().quitting);
  EXPECT_EQ(program.quits_sent(), 1);
}

// The message over a window whose page stopped again was closed: the window
// goes to the tray where one shows the program, else the program quits (a
// window is never left without its page).
TEST(Quit, AWindowClosedWithoutItsPageGoesToTheTrayOrQuits) {
  {
    Program program;
    close_window_without_page(program.st());
    EXPECT_EQ(program.window.calls, Calls{"hide"});
    EXPECT_EQ(program.quits_sent(), 0);
    EXPECT_FALSE(program.st().quitting.load());
  }
  {
    Program program(false);
    program.tray->host = false;
    close_window_without_page(program.st());
    EXPECT_EQ(program.window.calls, Calls{"hide"});
    const auto end = program.first_end();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->first, 0);
  }
}

// The end's moments come from the quit's one deadline, which a stop the
// grace period found moves as it moves the grace period's own end.
TEST(Quit, AStopTheGracePeriodFoundMovesTheEndsMoments) {
  Program program;
  ShellState& st = program.st();
  st.mark_quit_began();
  const EndMoments before = st.end_moments();
  EXPECT_LT(before.servers, before.trees);
  EXPECT_LT(before.trees, before.exit);
  EXPECT_LT(before.exit, st.end_deadline());
  st.quit_stop_recorder()(6s);
  const EndMoments after = st.end_moments();
  EXPECT_EQ(after.servers - before.servers, 6s);
  EXPECT_EQ(after.trees - before.trees, 6s);
  EXPECT_EQ(after.exit - before.exit, 6s);
}

// An end begun past the quit's deadline (the program stopped for longer
// than the grace period while the page's own shell_quit waited for a
// restore: no grace period's thread found the stop) still has the end's
// reserve ahead of it, rather than moments already gone that end the
// process at once, cutting its end's steps short.
TEST(Quit, AnEndBegunPastTheQuitsDeadlineStillHasItsReserveAhead) {
  Program program(true, 0ms);
  ShellState& st = program.st();
  st.mark_quit_began();
  // Waits for a state: the quit's whole deadline gone.
  while (Clock::now() <= st.end_deadline()) std::this_thread::sleep_for(10ms);
  const auto began = Clock::now();
  const EndMoments end = st.end_moments();
  EXPECT_GE(end.servers, began + quit_end_reserve / 2);
  EXPECT_GE(end.trees, began + quit_end_reserve * 7 / 10);
  EXPECT_GE(end.exit, began + quit_end_reserve * 4 / 5);
}

// The grace period is the program's running time: a stretch during which
// the process was stopped does not count. (A child process sleeps 3 s; it is
// stopped for 1.5 s of them. The clock is the system's, shared with it.)
TEST(Quit, TheGracePeriodCountsOnlyTheProgramsRunningTime) {
  constexpr auto sleep = 3s;
  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto began = Clock::now().time_since_epoch().count();
    if (::write(started[1], &began, sizeof began) != sizeof began) ::_exit(2);
    Clock::duration reported{};
    sleep_running(std::chrono::duration_cast<std::chrono::milliseconds>(sleep),
                  [&](Clock::duration stop) { reported += stop; });
    // The stop was told (less the look that found it).
    ::_exit(reported >= 1s ? 0 : 3);
  }
  ::close(started[1]);
  Clock::rep began = 0;
  ASSERT_EQ(::read(started[0], &began, sizeof began), static_cast<ssize_t>(sizeof began));
  ::close(started[0]);
  // Into its sleep (a stop before it would prove nothing, though it passes).
  std::this_thread::sleep_for(200ms);
  ::kill(child, SIGSTOP);
  const auto stopped = Clock::now();
  std::this_thread::sleep_for(1500ms);
  const auto resumed = Clock::now();
  ::kill(child, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto ended = Clock::now();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Its whole sleep, and the stop on top of it (the look that found it
  // stopped counts as one step of 50 ms).
  EXPECT_GE(ended - Clock::time_point(Clock::duration(began)), sleep + (resumed - stopped) - 50ms)
      << "the stop was counted";
}

// A wait for the quit's deadline that finds the program stopped (here a
// look that comes back 1.2 s late) moves the deadline when the quit has no
// grace period's thread of its own to do it (a quit the page began), and
// otherwise leaves it to that thread, still waiting for its look.
TEST(Quit, AWaitForTheQuitsDeadlineCountsAStopItFoundWhenNoGracePeriodDoes) {
  for (const bool counts_stops : {true, false}) {
    SCOPED_TRACE(counts_stops ? "a quit the page began" : "with a grace period's thread");
    Program program;
    ShellState& st = program.st();
    st.mark_quit_began();
    const auto deadline = st.quit_deadline();
    int looks = 0;
    bool moved_seen = false;
    const bool came = wait_until_quit_deadline(st, counts_stops, [&](Clock::time_point until) {
      if (++looks == 1) {
        std::this_thread::sleep_for(1200ms);
        return false;
      }
      if (!counts_stops && looks == 3) st.quit_stop_recorder()(1150ms);  // the grace period's thread's look
      moved_seen = st.quit_deadline() > deadline;
      if (moved_seen) return true;  // what it waits for comes after the stop
      std::this_thread::sleep_until(until);
      return false;
    });
    EXPECT_TRUE(came);
    EXPECT_TRUE(moved_seen);
    // Once: by the wait (less the look that found it), or only by the
    // grace period's thread.
    if (counts_stops) {
      EXPECT_GE(st.quit_deadline() - deadline, 1150ms);
    } else {
      EXPECT_EQ(st.quit_deadline() - deadline, 1150ms);
    }
  }
}

}  // namespace
}  // namespace vexlo::test
