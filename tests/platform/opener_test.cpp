#include "platform/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/orphans.h"
#include "platform/process/process_tree.h"
#include "support/driver_process.h"
#include "support/test_env.h"

extern char** environ;

namespace vexlo::platform {
namespace {

using namespace std::chrono_literals;

// Set in the fresh process the test starts, where GIO reads the handler set
// up for it (a process reads its desktop entries once).
constexpr const char* child_mark = "VEXLO_OPENER_TEST_LOG";

// This process's children, ended ones not reaped yet included.
std::vector<int> own_children() {
  std::vector<int> out;
  for (const auto& entry : list_processes()) {
    if (entry.ppid == static_cast<int>(::getpid())) out.push_back(entry.pid);
  }
  return out;
}

// The handler of an opened link runs as this program's child and is reaped
// when it ends, also while this program takes in orphans (as it does once a
// command has run): nothing of it stays behind as a zombie.
TEST(Opener, AHandlerIsReapedWhenItEndsWhileOrphansComeHere) {
  if (const char* log = std::getenv(child_mark)) {
    take_in_orphans();
    ASSERT_TRUE(open_default_uri("https://example.com/guide"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool recorded = false;
    while (std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      recorded = std::filesystem::exists(log) && test::read_file(log) == "\"https://example.com/guide\"\n";
      if (recorded && own_children().empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    // The handler has ended and is reaped: nothing of it is left here.
    EXPECT_TRUE(recorded);
    EXPECT_EQ(own_children(), std::vector<int>{});
    return;
  }
  test::TempDir dir;
  const std::string log = (dir / "opened.log").string();
  const std::string recorder = std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures/url_recorder.py";
  ASSERT_EQ(std::system(("python3 '" + recorder + "' install '" + (dir / "data").string() + "' '" +
                         (dir / "config").string() + "' '" + log + "'")
                            .c_str()),
            0);
  std::vector<std::string> env =
      test::child_env({"XDG_DATA_HOME=" + (dir / "data").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                       "XDG_DATA_DIRS=" + (dir / "none").string(), std::string(child_mark) + "=" + log});
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=Opener.AHandlerIsReapedWhenItEndsWhileOrphansComeHere";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process failed";
}

}  // namespace
}  // namespace vexlo::platform
