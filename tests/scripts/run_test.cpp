// scripts/run on a fresh machine: it looks for a display first and, without
// one, installs and builds nothing; with one it installs what running needs
// and builds only the app.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;

// A copy of scripts/run beside stand-ins of the scripts and the program it
// starts, each of which notes in `log` that it ran.
struct RunScript {
  test::TempDir dir;
  RunScript() {
    fs::create_directories(dir / "scripts");
    fs::copy_file(fs::path(VEXLO_SOURCE_DIR) / "scripts" / "run", dir / "scripts" / "run");
    stand_in("scripts/bootstrap", "echo \"bootstrap $*\" >> \"$LOG\"");
    stand_in("scripts/build", "echo \"build $*\" >> \"$LOG\"");
    stand_in("build/vexlo", "echo \"vexlo $*\" >> \"$LOG\"");
  }
  void stand_in(const std::string& name, const std::string& body) {
    test::write_file(dir / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  // Runs it with `display` as DISPLAY (none when empty); the exit code.
  int run(const std::string& display) {
    const std::string env =
        display.empty() ? "env -u DISPLAY -u WAYLAND_DISPLAY" : "env -u WAYLAND_DISPLAY DISPLAY=" + display;
    const std::string command = env + " LOG='" + (dir / "log").string() + "' bash '" +
                                (dir / "scripts" / "run").string() + "' --minimized 2>'" + (dir / "stderr").string() +
                                "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(RunScript, ChecksTheDisplayBeforeInstallingOrBuilding) {
  RunScript without;
  EXPECT_EQ(without.run(""), 1);
  EXPECT_FALSE(fs::exists(without.dir / "log"));
  EXPECT_NE(test::read_file(without.dir / "stderr").find("scripts/run --headless"), std::string::npos);

  RunScript with;
  EXPECT_EQ(with.run(":99"), 0);
  EXPECT_EQ(test::read_file(with.dir / "log"), "bootstrap --run\nbuild --target vexlo " + with.dir.path().string() +
                                                   "/build\nvexlo --minimized\n");
}

}  // namespace
}  // namespace vexlo
