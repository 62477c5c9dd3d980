#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs_at.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {
namespace fs = std::filesystem;

// A link at the name of the file to remove (the file moved aside behind it,
// for an instant or for good) is not that file: the removal answers
// not_as_found, never done while the file is still there, and leaves both.
TEST(RemoveFileAsFound, ALinkAtTheFilesNameIsNotTheFile) {
  test::TempDir dir;
  test::write_file(dir.path() / "made.txt", "made\n");
  const auto folder = open_dir(dir.path());
  ASSERT_TRUE(folder);
  const auto id = file_id_at(folder->get(), "made.txt");
  ASSERT_TRUE(id);
  fs::rename(dir.path() / "made.txt", dir.path() / "aside.txt");
  fs::create_symlink("aside.txt", dir.path() / "made.txt");
  const auto removed = remove_file_as_found(folder->get(), "made.txt", *id);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), not_as_found);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "made.txt"));
  EXPECT_EQ(test::read_file(dir.path() / "aside.txt"), "made\n");
  // Nothing at the name is no fault.
  fs::remove(dir.path() / "made.txt");
  EXPECT_TRUE(remove_file_as_found(folder->get(), "made.txt", *id));
}

}  // namespace
}  // namespace vexlo::platform
