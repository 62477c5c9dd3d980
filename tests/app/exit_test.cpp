#include "app/exit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mcp/mcp_manager.h"
#include "shell/shell_state.h"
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

TEST(ExitDeathTest, ExitsWithoutManagedObjects) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_app(nullptr, 0), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexlo
