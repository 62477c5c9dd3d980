// The page's quit: the program ends only once the restores under way have
// answered, or at the quit's bound.
#include "shell/shell_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "command/managed.h"
#include "shell/shell_state.h"
#include "store/data_folder.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A restore under way when the page asks the quit: the program ends after its
// answer, however long it takes within the bound; one that never answers
// holds the end until the bound and not longer.
TEST(ShellCommandsDeathTest, TheQuitEndsOnlyAfterTheRestoresUnderWayOrTheirBound) {
  // Forked, so the child writes where the parent reads; no threads exist yet.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the restore answers" : "the restore never answers");
    test::TempDir dir;
    const auto marks = dir / "marks.txt";
    auto mark = [&](const std::string& what) { std::ofstream(marks, std::ios::app) << what << "\n"; };
    EXPECT_EXIT(
        {
          test::TestApp app;
          ShellState& st = *app.managed().st;
          auto under_way = app.managed().data->restore_begins();
          const auto asked = Clock::now();
          st.set_before_exit([&] {
            const bool bound_kept = Clock::now() - asked >= st.quit_delay();
            mark(bound_kept ? "end after the bound" : "end before the bound");
            std::error_code ignored;
            std::filesystem::remove_all(app.root(), ignored);  // the process ends without the app's own clean-up
          });
          (void)app.call("shell_quit");
          app.host().run_pending();
          if (answers) {
            // Time enough for an end that did not wait to come first.
            std::this_thread::sleep_for(300ms);
            mark("answered");
            under_way.reset();
          }
          for (;;) std::this_thread::sleep_for(1s);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::read_file(marks), answers ? "answered\nend before the bound\n" : "end after the bound\n");
  }
}

}  // namespace
}  // namespace vexlo
