/*
 * Tests that once a project has been opened, putting something else at its path makes every file
 * tool refuse and show or change nothing from the new target. The fixture writes f.txt in the
 * project and a marked copy in a sibling folder. Each test then swaps the project folder for a
 * link or another folder and runs the same set of checks. A swap-loop test requires that, for
 * every tool, no call leaked outside text.
 */
#include "workspace/project_handles.h"

#include <gtest/gtest.h>

#include "support/swap_loop.h"
#include "tool_fixture.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::ToolTest;

// The project folder is put aside after project_open and something else takes
// its path: a link to a folder outside, or another real folder.
class ReplacedRoot : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    put("f.txt", "project text\n");
    test::write_file(elsewhere_ / "f.txt", "ELSEWHERE text\n");
  }
  void replace_root(bool with_link) {
    // The project is moved aside, not deleted, so root_ is free for the replacement while the old
    // contents stay out of reach.
    fs::rename(root_, app_.root() / "proj-aside");
    if (with_link) {
      fs::create_directory_symlink(elsewhere_, root_);
    } else {
      // Renaming moves elsewhere_ itself into place, so its f.txt with the ELSEWHERE text now sits
      // at the project path.
      fs::rename(elsewhere_, root_);
    }
  }
  // Every file tool refuses; nothing of the other folder is shown or changed.
  void expect_every_tool_refused() {
    const json restored = {{"kind", "text"}, {"content", "restored"}};
    const std::pair<std::string, json> calls[] = {
        {"tool_write_file", {{"path", "new.txt"}, {"content", "x"}}},
        {"tool_write_file", {{"path", "new/folder/new.txt"}, {"content", "x"}}},
        {"checkpoint_restore", {{"path", "new.txt"}, {"snapshot", restored}}},
        {"tool_write_file", {{"path", "f.txt"}, {"content", "x"}}},
        {"tool_preview_write", {{"path", "f.txt"}, {"content", "x"}}},
        {"tool_edit_file", {{"path", "f.txt"}, {"oldString", "text"}, {"newString", "T"}}},
        {"tool_preview_edit", {{"path", "f.txt"}, {"oldString", "text"}, {"newString", "T"}}},
        {"checkpoint_restore", {{"path", "f.txt"}, {"snapshot", restored}}},
        {"checkpoint_restore", {{"path", "f.txt"}, {"snapshot", nullptr}}},
        {"tool_read_file", {{"path", "f.txt"}}},
        {"tool_list_dir", json::object()},
        {"tool_glob", {{"pattern", "*"}}},
        {"tool_grep", {{"pattern", "text"}}},
    };
    for (const auto& [cmd, args] : calls) {
      SCOPED_TRACE(cmd + " " + args.dump());
      const json reply = call(cmd, args);
      ASSERT_FALSE(reply.value("ok", true)) << reply;
      EXPECT_TRUE(reply["value"].get<std::string>().starts_with("Erişim reddedildi: ")) << reply;
      // Only the outside file holds "ELSEWHERE", so finding it anywhere in a reply means its
      // content leaked.
      EXPECT_EQ(reply.dump().find("ELSEWHERE"), std::string::npos);
    }
    // A new file gets the write rule's own refusal.
    EXPECT_EQ(err("tool_write_file", {{"path", "new.txt"}, {"content", "x"}}),
              "Erişim reddedildi: proje klasörünün dışı.");
    // canonical resolves the link when there is one, so this reads the replacement's own f.txt and
    // shows no tool rewrote it.
    EXPECT_EQ(test::read_file(fs::canonical(root_) / "f.txt"), "ELSEWHERE text\n");
    // The replacement held only f.txt; a count of 1 shows no tool created new.txt or new/ inside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
    EXPECT_EQ(ok("project_files", json::object()), json::array());
  }

  fs::path elsewhere_ = app_.root() / "elsewhere";
};

TEST_F(ReplacedRoot, ALinkInItsPlace) {
  replace_root(true);
  expect_every_tool_refused();
}

TEST_F(ReplacedRoot, AnotherFolderInItsPlace) {
  replace_root(false);
  expect_every_tool_refused();
}

TEST_F(ReplacedRoot, TheAppsOwnDataFolderIsNeverWrittenThroughAProject) {
  fs::rename(root_, app_.root() / "proj-aside");
  // The link points the project path at the app's own data folder, where a written allowlist.json
  // would otherwise land.
  fs::create_directory_symlink(app_.data_dir(), root_);
  EXPECT_EQ(err("tool_write_file", {{"path", "allowlist.json"}, {"content", "{}"}}),
            "Erişim reddedildi: proje klasörünün dışı.");
  EXPECT_FALSE(fs::exists(app_.data_dir() / "allowlist.json"));
}

TEST(SwapLoop, NoToolShowsOrWritesOutsideText) {
  for (const test::SwapLoopCount& count : test::run_swap_loop(60)) {
    EXPECT_EQ(count.leaks, 0) << count.tool << ": " << count.leaks << " of " << count.calls;
  }
}

}  // namespace
}  // namespace vexlo
