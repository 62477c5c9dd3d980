// scripts/build as a newcomer meets it: a first build says it takes several
// minutes, and every build's steps say how far it is and how long it has run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;

// A copy of scripts/build with a stand-in cmake first on PATH, which notes
// its arguments and NINJA_STATUS and, configuring, makes the build file.
struct BuildScript {
  test::TempDir dir;
  BuildScript() {
    fs::create_directories(dir / "scripts");
    fs::create_directories(dir / "bin");
    fs::copy_file(fs::path(VEXLO_SOURCE_DIR) / "scripts" / "build", dir / "scripts" / "build");
    test::write_file(dir / "bin" / "cmake",
                     "#!/bin/sh\n"
                     "echo \"cmake $1 [$NINJA_STATUS]\" >> \"$LOG\"\n"
                     "if [ \"$1\" = -S ]; then touch \"$4/build.ninja\"; fi\n");
    fs::permissions(dir / "bin" / "cmake", fs::perms::owner_all);
  }
  // Builds into dir/out; the exit code.
  int run() {
    const std::string command = "env -u NINJA_STATUS PATH='" + (dir / "bin").string() + ":" + std::getenv("PATH") +
                                "' LOG='" + (dir / "log").string() + "' bash '" + (dir / "scripts" / "build").string() +
                                "' '" + (dir / "out").string() + "' 2>'" + (dir / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(BuildScript, SaysAFirstBuildTakesMinutesAndShowsEachStepsProgress) {
  BuildScript build;
  ASSERT_EQ(build.run(), 0);
  const std::string first = test::read_file(build.dir / "stderr");
  EXPECT_NE(first.find("a first build of " + (build.dir / "out").string() + ", which takes several minutes"),
            std::string::npos)
      << first;
  EXPECT_EQ(test::read_file(build.dir / "log"), "cmake -S []\ncmake --build [[%f/%t steps, %p, %es] ]\n");

  // Built before: no note, the same progress.
  ASSERT_EQ(build.run(), 0);
  EXPECT_EQ(test::read_file(build.dir / "stderr").find("first build"), std::string::npos);
  EXPECT_EQ(test::read_file(build.dir / "log"),
            "cmake -S []\ncmake --build [[%f/%t steps, %p, %es] ]\ncmake --build [[%f/%t steps, %p, %es] ]\n");
}

}  // namespace
}  // namespace vexlo
