#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "base/utf8.h"
#include "platform/fs_at.h"
#include "support/test_env.h"
#include "support/write_steps.h"

namespace vexlo::platform {
namespace {
namespace fs = std::filesystem;

// The turn's file "made.txt" holding `content` in a folder of its own, that
// folder open and the file's id; and, unless `one_step`, a file system that
// renames without flags (and, without `links`, takes no second name).
class MadeFile {
 public:
  explicit MadeFile(bool one_step = true, const std::string& content = "made\n", bool links = true) {
    test::write_file(dir.path() / "made.txt", content);
    if (auto opened = open_dir(dir.path())) folder_ = std::move(*opened);
    if (folder_.valid()) id = file_id_at(folder_.get(), "made.txt").value_or("");
    if (!one_step) without_flags_.emplace(links);
  }
  bool ready() const { return folder_.valid() && !id.empty(); }
  int folder() const { return folder_.get(); }

  test::TempDir dir;
  std::string id;

 private:
  UniqueFd folder_;
  std::optional<test::RenamesWithoutFlags> without_flags_;
};

// A file's test that finds it the one to remove only while it stands at
// `path`: once taken aside, it is as another file that took the name first.
std::function<bool(int)> the_one_while_at(const fs::path& path) {
  return [path](int fd) {
    struct stat there {};
    struct stat open {};
    return ::stat(path.c_str(), &there) == 0 && ::fstat(fd, &open) == 0 && there.st_dev == open.st_dev &&
           there.st_ino == open.st_ino;
  };
}

// A link at the name of the file to remove (the file moved aside behind it,
// for an instant or for good) is not that file: the removal answers
// not_as_found, never done while the file is still there, and leaves both.
TEST(RemoveFileAsFound, ALinkAtTheFilesNameIsNotTheFile) {
  const MadeFile made;
  ASSERT_TRUE(made.ready());
  fs::rename(made.dir.path() / "made.txt", made.dir.path() / "aside.txt");
  fs::create_symlink("aside.txt", made.dir.path() / "made.txt");
  const auto removed = remove_file_as_found(made.folder(), "made.txt", made.id);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), not_as_found);
  EXPECT_TRUE(fs::is_symlink(made.dir.path() / "made.txt"));
  EXPECT_EQ(test::read_file(made.dir.path() / "aside.txt"), "made\n");
  // Nothing at the name is no fault.
  fs::remove(made.dir.path() / "made.txt");
  EXPECT_TRUE(remove_file_as_found(made.folder(), "made.txt", made.id));
}

// Another process moves the file aside at the instant it is removed, and
// may put a link at its name: the removal never answers done while the file
// is still there under another name, with or without a file system that
// renames in one step; a file deleted meanwhile counts as removed.
TEST(RemoveFileAsFound, AFileMovedAsideAsItIsRemovedIsNotRemoved) {
  enum class Meanwhile { moved, moved_for_a_link, deleted };
  for (const bool one_step : {true, false}) {
    for (const Meanwhile meanwhile : {Meanwhile::moved, Meanwhile::moved_for_a_link, Meanwhile::deleted}) {
      SCOPED_TRACE(std::string(one_step ? "one step" : "without flags") + ", " +
                   (meanwhile == Meanwhile::moved              ? "moved"
                    : meanwhile == Meanwhile::moved_for_a_link ? "moved for a link"
                                                               : "deleted"));
      const MadeFile made(one_step);
      ASSERT_TRUE(made.ready());
      // Just before the step that takes the file from its name (a rename,
      // with or without the flag).
      const test::BeforeWriteStep step(test::WriteStep::rename, "made.txt", [&] {
        if (meanwhile == Meanwhile::deleted) {
          fs::remove(made.dir.path() / "made.txt");
          return;
        }
        fs::rename(made.dir.path() / "made.txt", made.dir.path() / "aside.txt");
        if (meanwhile == Meanwhile::moved_for_a_link) fs::create_symlink("aside.txt", made.dir.path() / "made.txt");
      });
      const auto removed = remove_file_as_found(made.folder(), "made.txt", made.id);
      ASSERT_TRUE(step.ran());
      if (meanwhile == Meanwhile::deleted) {
        EXPECT_TRUE(removed);
        continue;
      }
      EXPECT_EQ(removed ? 0 : removed.error(), not_as_found) << "answered done";
      EXPECT_EQ(test::read_file(made.dir.path() / "aside.txt"), "made\n");
    }
  }
}

// The user saves a file of their own at the name (the turn's file moved
// aside) at the instant of either step that takes a name away: the user's
// file is never removed, with or without a file system that renames in one
// step; it stays at its name (or, should the name be taken once more, at
// the name the removal gives), and the removal answers not_as_found.
TEST(RemoveFileAsFound, AFileSavedAtTheNameAsItIsRemovedStays) {
  for (const bool one_step : {true, false}) {
    for (const test::WriteStep step : {test::WriteStep::rename, test::WriteStep::remove}) {
      SCOPED_TRACE(std::string(one_step ? "one step" : "without flags") + ", before the " +
                   (step == test::WriteStep::rename ? "rename" : "removal"));
      const MadeFile made(one_step);
      ASSERT_TRUE(made.ready());
      bool saved = false;
      const test::BeforeWriteStep before(step, "made.txt", [&] {
        // Only while the turn's file still has its name.
        if (!fs::exists(made.dir.path() / "made.txt")) return;
        fs::rename(made.dir.path() / "made.txt", made.dir.path() / "aside.txt");
        test::write_file(made.dir.path() / "made.txt", "user\n");
        saved = true;
      });
      std::string left_at;
      const auto removed = remove_file_as_found(made.folder(), "made.txt", made.id, {}, &left_at);
      if (!saved) continue;
      EXPECT_EQ(removed ? 0 : removed.error(), not_as_found) << "answered done";
      EXPECT_EQ(test::read_file(made.dir.path() / (left_at.empty() ? "made.txt" : left_at)), "user\n");
      EXPECT_EQ(test::read_file(made.dir.path() / "aside.txt"), "made\n");
    }
  }
}

// A folder made at the name at the instant the turn's file is taken away is
// not the file: it is put back at its name with what it holds, with or
// without a file system that renames in one step (a folder takes no second
// name), and the removal answers not_as_found.
TEST(RemoveFileAsFound, AFolderMadeAtTheNameAsItIsRemovedGoesBack) {
  for (const bool one_step : {true, false}) {
    SCOPED_TRACE(one_step ? "one step" : "without flags");
    const MadeFile made(one_step);
    ASSERT_TRUE(made.ready());
    const test::BeforeWriteStep before(test::WriteStep::rename, "made.txt", [&] {
      fs::remove(made.dir.path() / "made.txt");
      fs::create_directory(made.dir.path() / "made.txt");
      test::write_file(made.dir.path() / "made.txt" / "mine.txt", "user\n");
    });
    std::string left_at;
    const auto removed = remove_file_as_found(made.folder(), "made.txt", made.id, {}, &left_at);
    ASSERT_TRUE(before.ran());
    EXPECT_EQ(removed ? 0 : removed.error(), not_as_found);
    EXPECT_EQ(left_at, "");
    EXPECT_EQ(test::read_file(made.dir.path() / "made.txt" / "mine.txt"), "user\n");
  }
}

// Where the file system cannot exchange two names, a file found by its
// content is replaced only where nothing took its name: the user saves at
// the name just as the found file is looked at, and that save stays (the
// replacement answering not_as_found where it could not go first).
TEST(ReplaceFileAt, ASaveAtTheNameAsTheFoundFileIsReplacedStays) {
  for (const bool one_step : {true, false}) {
    SCOPED_TRACE(one_step ? "one step" : "without flags");
    test::TempDir dir;
    test::write_file(dir.path() / "a.txt", "the turn's\n");
    const auto folder = open_dir(dir.path());
    ASSERT_TRUE(folder);
    std::optional<test::RenamesWithoutFlags> without_flags;
    if (!one_step) without_flags.emplace();
    bool saved = false;
    Found found{true, {}, [&](int fd) {
                  std::string bytes(64, '\0');
                  bytes.resize(static_cast<std::size_t>(::read(fd, bytes.data(), bytes.size())));
                  if (!saved) {
                    test::write_file(dir.path() / "save.tmp", "user\n");
                    fs::rename(dir.path() / "save.tmp", dir.path() / "a.txt");
                    saved = true;
                  }
                  return bytes == "the turn's\n";
                }};
    std::string left_at;
    const auto replaced = replace_file_at(folder->get(), "a.txt", "before\n", &found, &left_at);
    ASSERT_TRUE(saved);
    // In one step the save comes after the exchange and replaces the new file.
    if (!one_step) {
      EXPECT_EQ(replaced ? 0 : replaced.error(), not_as_found);
    }
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "user\n") << "written over the save";
  }
}

// A file left under the temporary name is named as it is: a long name is
// shortened for it at a character's end, never within one.
TEST(RemoveFileAsFound, ANameLeftBehindIsWholeText) {
  test::TempDir dir;
  const std::string name = std::string(95, 'a') + "\xC5\x9F.txt";  // "ş" across the cut
  test::write_file(dir.path() / name, "user\n");
  const auto folder = open_dir(dir.path());
  ASSERT_TRUE(folder);
  const test::BeforeWriteStep before(test::WriteStep::rename, ".vexlo-",
                                     [&] { test::write_file(dir.path() / name, "newest\n"); });
  std::string left_at;
  const auto removed = remove_file_as_found(folder->get(), name, "", the_one_while_at(dir.path() / name), &left_at);
  ASSERT_TRUE(before.ran());
  EXPECT_EQ(removed ? 0 : removed.error(), not_as_found);
  EXPECT_TRUE(is_valid_utf8(left_at)) << left_at;
  EXPECT_EQ(test::read_file(dir.path() / left_at), "user\n");
  EXPECT_EQ(test::read_file(dir.path() / name), "newest\n");
}

// Where the file system neither refuses to replace in one step nor takes a
// second name, a file taken aside that is not the turn's is never put back
// by a rename that could replace a save made at the name meanwhile: it stays
// under the name the removal gives, and the save stays.
TEST(RemoveFileAsFound, WithoutFlagsOrLinksAFileIsNeverPutBackOverASave) {
  test::TempDir dir;
  test::write_file(dir.path() / "made.txt", "older\n");
  const auto folder = open_dir(dir.path());
  ASSERT_TRUE(folder);
  const test::RenamesWithoutFlags without_flags(false);
  const test::BeforeWriteStep before(test::WriteStep::plain_rename, ".vexlo-",
                                     [&] { test::write_file(dir.path() / "made.txt", "newest\n"); });
  std::string left_at;
  const auto removed =
      remove_file_as_found(folder->get(), "made.txt", "", the_one_while_at(dir.path() / "made.txt"), &left_at);
  if (!before.ran()) test::write_file(dir.path() / "made.txt", "newest\n");
  EXPECT_EQ(removed ? 0 : removed.error(), not_as_found);
  ASSERT_NE(left_at, "");
  EXPECT_EQ(test::read_file(dir.path() / left_at), "older\n");
  EXPECT_EQ(test::read_file(dir.path() / "made.txt"), "newest\n");
}

// The file systems a removal or a replacement meets: one that exchanges two
// names or refuses to replace in one step, one that cannot, and one that
// takes no second name either.
enum class System { one_step, without_flags, without_flags_or_links };
constexpr System every_system[] = {System::one_step, System::without_flags, System::without_flags_or_links};

std::string name_of(System system) {
  return system == System::one_step        ? "one step"
         : system == System::without_flags ? "without flags"
                                           : "without flags or links";
}

// A file's test by its content: whether the open file holds the turn's text.
bool holds_the_turns(int fd) {
  std::string bytes(64, '\0');
  bytes.resize(static_cast<std::size_t>(::read(fd, bytes.data(), bytes.size())));
  return bytes == "the turn's\n";
}

// Whether the folder holds `path`'s file alone, holding the user's text.
void expect_the_users_file_alone(const fs::path& path) {
  EXPECT_EQ(test::read_file(path), "the user's own\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

// A file that is not the one to remove (the user's own work at its name,
// no race) stays at its name untouched, on every file system: one that
// neither refuses to replace nor takes a second name could not put it back
// once taken aside, and it would stay under a temporary name.
TEST(RemoveFileAsFound, AFileThatIsNotTheOneStaysAtItsName) {
  for (const System system : every_system) {
    for (const bool by_content : {true, false}) {
      SCOPED_TRACE(name_of(system) + (by_content ? ", changed since" : ", another file"));
      const MadeFile made(system == System::one_step, "the turn's\n", system == System::without_flags);
      ASSERT_TRUE(made.ready());
      if (!by_content) fs::remove(made.dir.path() / "made.txt");
      test::write_file(made.dir.path() / "made.txt", "the user's own\n");
      std::string left_at;
      const auto removed =
          remove_file_as_found(made.folder(), "made.txt", by_content ? made.id : "1:2:3:4", holds_the_turns, &left_at);
      EXPECT_EQ(removed ? 0 : removed.error(), not_as_found);
      EXPECT_EQ(left_at, "");
      expect_the_users_file_alone(made.dir.path() / "made.txt");
    }
  }
}

// A file found by its content that another took the place of since the
// caller's look stays at its name untouched, on every file system, and the
// replacement answers not_as_found: one that neither refuses to replace nor
// takes a second name could not put it back once taken aside.
TEST(ReplaceFileAt, AFileThatIsNotTheOneFoundStaysAtItsName) {
  for (const System system : every_system) {
    SCOPED_TRACE(name_of(system));
    test::TempDir dir;
    test::write_file(dir.path() / "a.txt", "the user's own\n");
    const auto folder = open_dir(dir.path());
    ASSERT_TRUE(folder);
    std::optional<test::RenamesWithoutFlags> without_flags;
    if (system != System::one_step) without_flags.emplace(system == System::without_flags);
    const Found found{true, {}, holds_the_turns};
    std::string left_at;
    const auto replaced = replace_file_at(folder->get(), "a.txt", "before\n", &found, &left_at);
    EXPECT_EQ(replaced ? 0 : replaced.error(), not_as_found);
    EXPECT_EQ(left_at, "");
    expect_the_users_file_alone(dir.path() / "a.txt");
  }
}

// The user saves at the name just after the look at the file in place,
// before it is taken aside, on every file system, for a removal and for a
// write over it: the user's file stays at its name or under the temporary
// name the answer gives, never lost or left unnamed.
TEST(RemoveFileAsFound, ASaveJustAfterTheLookInPlaceIsNeverLostOrUnnamed) {
  for (const System system : every_system) {
    for (const bool removing : {true, false}) {
      SCOPED_TRACE(name_of(system) + (removing ? ", removal" : ", write"));
      const MadeFile made(system == System::one_step, "the turn's\n", system == System::without_flags);
      ASSERT_TRUE(made.ready());
      bool saved = false;
      const auto save_after_first_look = [&](int fd) {
        const bool turns = holds_the_turns(fd);
        if (!saved) {
          test::write_file(made.dir.path() / "save.tmp", "the user's own\n");
          fs::rename(made.dir.path() / "save.tmp", made.dir.path() / "made.txt");
          saved = true;
        }
        return turns;
      };
      std::string left_at;
      int error = 0;
      if (removing) {
        const auto removed = remove_file_as_found(made.folder(), "made.txt", made.id, save_after_first_look, &left_at);
        if (!removed) error = removed.error();
      } else {
        const Found found{true, {}, save_after_first_look};
        const auto replaced = replace_file_at(made.folder(), "made.txt", "before\n", &found, &left_at);
        if (!replaced) error = replaced.error();
      }
      ASSERT_TRUE(saved);
      EXPECT_EQ(test::read_file(made.dir.path() / (left_at.empty() ? "made.txt" : left_at)), "the user's own\n");
      if (system != System::one_step) {
        EXPECT_EQ(error, not_as_found);
      }
    }
  }
}

}  // namespace
}  // namespace vexlo::platform
