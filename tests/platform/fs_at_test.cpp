/*
 * Tests the descriptor-based file helpers. open_beneath opens a path only below a root, refusing
 * one outside it with EXDEV and one that passes through any symbolic link with ELOOP; the read
 * helpers return a regular file's bytes up to a cap and refuse anything else with its own error;
 * the *_at helpers take a name within a folder descriptor from open_dir and, unlike the path form,
 * do not follow a final link.
 */
#include "platform/fs_at.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/test_env.h"

namespace vexlo::platform {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(FsAt, OpenBeneathNeverLeavesTheFolderNorFollowsLinks) {
  TempDir outside;
  write_file(outside / "secret.txt", "secret");
  TempDir dir;
  const auto root = dir.path();
  write_file(root / "src/a.txt", "inside");
  fs::create_symlink(outside.path(), root / "out");
  // Two links: one leading out of the root and one staying inside it; both are refused below.
  fs::create_symlink(root / "src", root / "src-link");

  auto fd = open_beneath(root, root / "src/a.txt", O_RDONLY);
  ASSERT_TRUE(fd.has_value());
  // The descriptor is moved into read_regular_fd, which reads it with a cap of 100 bytes.
  EXPECT_EQ(read_regular_fd(std::move(*fd), 100).value(), "inside");
  // The root itself counts as beneath the root.
  EXPECT_TRUE(open_beneath(root, root, O_RDONLY | O_DIRECTORY).has_value());

  EXPECT_EQ(open_beneath(root, outside / "secret.txt", O_RDONLY).error(), EXDEV);
  EXPECT_EQ(open_beneath(root, root / ".." / "x", O_RDONLY).error(), EXDEV);
  // A sibling whose name merely starts with the root's name is still outside it.
  EXPECT_EQ(open_beneath(root / "src", root / "srcx/a.txt", O_RDONLY).error(), EXDEV);
  // A link anywhere on the way is refused, even one that stays inside.
  EXPECT_EQ(open_beneath(root, root / "out/secret.txt", O_RDONLY).error(), ELOOP);
  EXPECT_EQ(open_beneath(root, root / "src-link/a.txt", O_RDONLY).error(), ELOOP);

  // Creation flags and the mode pass through, so O_EXCL and 0600 apply to the new file.
  auto created = open_beneath(root, root / "src/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(write_all(created->get(), "made").has_value());
  EXPECT_EQ(test::read_file(root / "src/new.txt"), "made");
}

TEST(FsAt, ReadsOnlyRegularFilesUpToTheCapWithoutWaiting) {
  TempDir dir;
  write_file(dir / "small", "12345");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "small", dir / "link");

  EXPECT_EQ(read_regular_file(dir / "small", 5).value(), "12345");
  // The cap is inclusive: five bytes fit a cap of 5 and fail a cap of 4.
  EXPECT_EQ(read_regular_file(dir / "small", 4).error(), EFBIG);
  EXPECT_EQ(read_regular_file(dir / "fifo", 100).error(), EINVAL);
  EXPECT_EQ(read_regular_file(dir.path(), 100).error(), EISDIR);
  EXPECT_EQ(read_regular_file(dir / "link", 100).value(), "12345");
  // A device that yields endless bytes is refused as not regular rather than read up to the cap.
  EXPECT_EQ(read_regular_file("/dev/zero", 100).error(), EINVAL);

  auto folder = open_dir(dir.path());
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(read_regular_file_at(folder->get(), "small", 100).value(), "12345");
  // The same link that was followed when read by path is refused when read by name within the
  // folder.
  EXPECT_EQ(read_regular_file_at(folder->get(), "link", 100).error(), ELOOP);
  EXPECT_EQ(read_regular_file_at(folder->get(), "fifo", 100).error(), EINVAL);
  // entry_type_at reports the entry itself, so a link is seen as a link, not as what it points to.
  EXPECT_EQ(entry_type_at(folder->get(), "link").value(), EntryType::symlink);
  EXPECT_EQ(entry_type_at(folder->get(), "fifo").value(), EntryType::other);

  fs::create_directory_symlink(dir.path(), dir / "dir-link");
  const int link_error = open_subdir(folder->get(), "dir-link").error();
  // Either error is accepted; what matters is that the directory link is not opened.
  EXPECT_TRUE(link_error == ELOOP || link_error == ENOTDIR) << link_error;
  const auto entries = read_dir_entries(folder->get()).value();
  // Four entries: small, fifo, link and dir-link, with no . or .. among them.
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(read_dir_entries(folder->get()).value().size(), 4u);  // the descriptor stays usable
}

}  // namespace
}  // namespace vexlo::platform
