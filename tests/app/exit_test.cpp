#include "app/exit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "mcp/mcp_manager.h"
#include "platform/process.h"
#include "platform/process/orphans.h"
#include "platform/process/process_groups.h"
#include "shell/shell_state.h"
#include "shell/tray_menu.h"
#include "support/launches.h"
#include "support/mcp_fixture.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

// The one exit path runs the shell's pre-exit work, stops the MCP servers
// and ends the process with the code asked for.
TEST(ExitDeathTest, StopsServersRunsPreExitWorkAndEndsWithTheCode) {
  // Forked, so the child writes where the parent reads; no threads exist yet.
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempDir dir;
  const auto marks = dir / "marks.txt";
  auto mark = [&](const char* what) { std::ofstream(marks, std::ios::app) << what << "\n"; };
  Doc doc;
  doc.servers.push_back({"a", StdioConfig{"sh"}});
  test::ManagerSetup setup(std::move(doc));
  setup.servers.set_script({.on_close = [&] { mark("closed"); }});
  Managed m;
  m.mcp = setup.manager;
  m.st = std::make_shared<ShellState>(ShellStateOptions{});
  EXPECT_EXIT(
      {
        m.mcp->ensure_project_servers(std::nullopt, std::chrono::seconds(15));
        m.st->set_before_exit([&] { mark("before"); });
        exit_app(&m, 7);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(test::read_file(marks), "before\nclosed\n");
}

// An app whose one MCP server never closes when asked to, with the end's
// reserve given and no wait before the quit.
struct NeverClosingServerApp {
  explicit NeverClosingServerApp(std::chrono::milliseconds end_reserve) : setup(one_server()) {
    setup.servers.set_script({.on_close = [] {
      for (;;) ::pause();
    }});
    m.mcp = setup.manager;
    ShellStateOptions options;
    options.quit_delay = std::chrono::milliseconds(0);
    options.end_reserve = end_reserve;
    m.st = std::make_shared<ShellState>(std::move(options));
  }
  static Doc one_server() {
    Doc doc;
    doc.servers.push_back({"a", StdioConfig{"sh"}});
    return doc;
  }
  test::ManagerSetup setup;
  Managed m;
};

// A server slow to close does not hold the end past the quit's bound: the
// process ends once the end's reserve after the page's grace has passed.
TEST(ExitDeathTest, AServerThatNeverClosesEndsWithTheProgramWithinTheBound) {
  GTEST_FLAG_SET(death_test_style, "fast");
  NeverClosingServerApp app(std::chrono::milliseconds(200));
  Managed& m = app.m;
  EXPECT_EXIT(
      {
        // Generous: only an end that never comes reaches it.
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(60));
          std::_Exit(9);
        }).detach();
        m.mcp->ensure_project_servers(std::nullopt, std::chrono::seconds(15));
        m.st->mark_quit_began();
        exit_app(&m, 7);
      },
      testing::ExitedWithCode(7), "");
}

// The servers' stop takes only its share of the end's reserve: a server that
// never closes leaves the rest to the end's own work (the process trees and
// the web view's processes killed), so the end still comes before its
// deadline. The reserve is long here, its other half being the generous
// room for that work.
TEST(ExitDeathTest, AServerThatNeverClosesLeavesTheEndItsShareOfTheReserve) {
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempDir dir;
  const auto deadline_file = dir / "deadline";
  NeverClosingServerApp app(std::chrono::seconds(6));
  Managed& m = app.m;
  EXPECT_EXIT(
      {
        m.mcp->ensure_project_servers(std::nullopt, std::chrono::seconds(15));
        m.st->mark_quit_began();
        std::ofstream(deadline_file) << m.st->end_deadline().time_since_epoch().count();
        exit_app(&m, 7);
      },
      testing::ExitedWithCode(7), "");
  // Read once the child has ended: the steady clock is the machine's.
  const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
  EXPECT_LT(ended, std::stoll(test::read_file(deadline_file)));
}

// A stand-in for a reaper that never exits, however it is asked (one slow
// to go on a busy machine): it waits until the test lets it go.
struct ReaperThatStays {
  ReaperThatStays() {
    if (::pipe(release) != 0) std::abort();
  }
  ~ReaperThatStays() { let_go(); }
  // Called in the program under test: starts it and registers it.
  void register_with(platform::ProcessGroups& groups) const {
    const int held = release[0];
    const int kept = release[1];
    (void)groups.start([held, kept]() -> std::expected<platform::ProcessGroups::Reaper, int> {
      int control[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) return std::unexpected(errno);
      const pid_t pid = ::fork();
      if (pid < 0) return std::unexpected(errno);
      if (pid == 0) {
        // It holds nothing of the program's (its standard error is what the
        // test reads to its end) but what lets it go.
        for (int fd = 0; fd < 1024; ++fd) {
          if (fd != held) ::close(fd);
        }
        (void)kept;
        char byte = 0;
        while (::read(held, &byte, 1) != 0) {
        }
        ::_exit(0);
      }
      ::close(control[1]);
      const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      return platform::ProcessGroups::Reaper{pid, pidfd, control[0], platform::start_ticks_of(pid)};
    });
  }
  void let_go() {
    for (int& fd : release) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  int release[2] = {-1, -1};
};

// The end holds the quit's one deadline whatever a step of it does: a step
// that never returns is cut short at the end's last moment, and a wait for
// the process trees ends before that moment, so that the end's own path still
// ends the process. (How the quit ended is on standard error.)
TEST(ExitDeathTest, TheEndHoldsTheQuitsDeadlineWhateverAStepDoes) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct {
    const char* step;
    std::chrono::milliseconds end_reserve;
    bool window_state_hangs;
    bool reaper_stays;
    bool cut_short;
  } rows[] = {
      {"the window state's write never returns", std::chrono::milliseconds(500), true, false, true},
      // A long reserve: the trees are waited for until seven tenths of it,
      // and the end's own path is well ahead of the last moment.
      {"a reaper never exits", std::chrono::seconds(10), false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    ReaperThatStays reaper;
    const auto ended_by = testing::HasSubstr("the quit ended: the end's bound");
    const testing::Matcher<const std::string&> output =
        row.cut_short ? testing::Matcher<const std::string&>(ended_by) : testing::Not(ended_by);
    EXPECT_EXIT(
        {
          // Generous: only an end that never comes reaches it.
          std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            std::_Exit(9);
          }).detach();
          Managed m;
          ShellStateOptions options;
          options.quit_delay = std::chrono::milliseconds(0);
          options.end_reserve = row.end_reserve;
          m.st = std::make_shared<ShellState>(std::move(options));
          // The process trees would be waited for far longer than the quit.
          m.groups = std::make_shared<platform::ProcessGroups>(
              platform::ProcessGroupsOptions{.end_limit = std::chrono::minutes(1)});
          if (row.reaper_stays) reaper.register_with(*m.groups);
          if (row.window_state_hangs) {
            m.st->set_before_exit([] {
              for (;;) ::pause();
            });
          }
          m.st->mark_quit_began();
          exit_app(&m, 7);
        },
        testing::ExitedWithCode(7), output);
  }
}

// Every way to the exit (closing the window and the main loop's return call
// it straight away; the tray's quit and a termination signal come to it
// their own ways) reaches the process's last work with no launch taken any
// more: a launch then would be lost with the process.
TEST(ExitDeathTest, NoLaunchIsTakenOnceTheExitHasBegun) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct {
    const char* name;
    std::function<void(Managed& m)> end;
  } ways[] = {
      {"closing the window, or the main loop's return", [](Managed& m) { exit_app(&m, 0); }},
      {"the tray's quit",
       [](Managed& m) {
         m.st->attach_window(ShellWindow{nullptr, nullptr, [&m](int code) { exit_app(&m, code); }});
         handle_tray_menu_event(*m.st, platform::TrayItem::quit);
       }},
      {"a termination signal",
       [](Managed& m) {
         platform::handle_termination_signals([](int, void* context) { exit_app(static_cast<Managed*>(context), 0); },
                                              &m);
         ::kill(::getpid(), SIGTERM);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    test::TempDir dir;
    const auto marks = dir / "marks.txt";
    EXPECT_EXIT(
        {
          Managed m;
          ShellStateOptions options;
          options.quit_delay = std::chrono::milliseconds(0);
          m.st = std::make_shared<ShellState>(std::move(options));
          auto server = test::serve_launches(dir / "run");
          if (server == nullptr) std::_Exit(3);
          m.st->hold_launch_server(std::move(server));
          if (!test::takes_launches(dir / "run")) std::_Exit(4);
          m.st->set_before_exit(
              [&] { std::ofstream(marks) << (test::takes_launches(dir / "run") ? "taken" : "not taken") << "\n"; });
          way.end(m);
          for (;;) ::pause();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::read_file(marks), "not taken\n");
  }
}

TEST(ExitDeathTest, ExitsWithoutManagedObjects) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_app(nullptr, 0), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexlo
