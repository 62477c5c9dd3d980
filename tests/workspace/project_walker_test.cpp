#include "workspace/project_walker.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "platform/fs_at.h"
#include "support/own_mount_namespace.h"
#include "support/permissions_count.h"
#include "support/planned_reads.h"
#include "support/test_env.h"
#include "workspace/ignore_rules.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using test::PermissionsCount;
using test::TempDir;
using test::write_file;

std::string kind_name(WalkKind kind) {
  switch (kind) {
    case WalkKind::folder:
      return "folder";
    case WalkKind::file:
      return "file";
    case WalkKind::link:
      return "link";
    case WalkKind::other:
      return "other";
    case WalkKind::error:
      return "error";
  }
  return "?";
}

// "relative kind" of every item, in walk order.
std::vector<std::string> walk_lines(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& item : project_walker(folder)) lines.push_back(item.relative + " " + kind_name(item.kind));
  return lines;
}

// The relative paths of the non-error items, the walked folder left out.
std::set<std::string> walk_set(const fs::path& folder) {
  std::set<std::string> paths;
  for (const auto& item : project_walker(folder)) {
    if (!item.is_error() && item.depth > 0) paths.insert(item.relative);
  }
  return paths;
}

// The expected walk without ignore files: each folder's entries in the order
// the file system lists them, a folder's contents right after it.
void expected_walk(const fs::path& folder, const std::string& relative, std::vector<std::string>& out) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    if (entry.is_symlink()) {
      out.push_back(rel + " link");
    } else if (entry.is_directory()) {
      out.push_back(rel + " folder");
      expected_walk(entry.path(), rel, out);
    } else if (entry.is_regular_file()) {
      out.push_back(rel + " file");
    } else {
      out.push_back(rel + " other");
    }
  }
}

TEST(ProjectWalker, PreOrderInFileSystemOrderWithHiddenEntries) {
  TempDir dir;
  for (const char* f : {"a.txt", "src/main.cc", "src/lib/x.h", "src/lib/deep/y.h", ".hidden/z", ".git/HEAD",
                        "docs/readme.md", "zeta/omega/file"}) {
    write_file(dir / f, "x");
  }
  fs::create_directories(dir / "empty");
  fs::create_symlink(dir / "src", dir / "src-link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  std::vector<std::string> expected{" folder"};
  expected_walk(dir.path(), "", expected);
  EXPECT_EQ(walk_lines(dir.path()), expected);

  const auto items = project_walker(dir.path());
  EXPECT_EQ(items.front().relative, "");
  EXPECT_EQ(items.front().depth, 0u);
  for (const auto& item : items) {
    EXPECT_EQ(item.depth, item.relative.empty() ? 0 : std::count(item.relative.begin(), item.relative.end(), '/') + 1);
  }
}

TEST(ProjectWalker, LinksAreListedNeverFollowed) {
  TempDir outside;
  write_file(outside / "secret/key.txt", "x");
  TempDir dir;
  write_file(dir / "real.txt", "x");
  fs::create_symlink(outside.path() / "secret", dir / "to-folder");
  fs::create_symlink(dir / "real.txt", dir / "to-file");
  fs::create_symlink(dir / "missing", dir / "dangling");
  fs::create_symlink(dir.path(), dir / "loop");

  std::map<std::string, WalkKind> kinds;
  for (const auto& item : project_walker(dir.path())) kinds[item.relative] = item.kind;
  EXPECT_EQ(kinds.size(), 6u);  // the root, real.txt and the four links; nothing below them
  EXPECT_EQ(kinds["to-folder"], WalkKind::link);
  EXPECT_EQ(kinds["to-file"], WalkKind::link);
  EXPECT_EQ(kinds["dangling"], WalkKind::link);
  EXPECT_EQ(kinds["loop"], WalkKind::link);
  EXPECT_EQ(kinds["real.txt"], WalkKind::file);
}

TEST(ProjectWalker, GitIgnoreSemantics) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / ".gitignore",
             "# build output\n"
             "*.log\n"
             "!keep.log\n"
             "build/\n"
             "/anchored.txt\n"
             "docs/**/*.tmp\n"
             "odd\\#name\n"
             "trailing   \n"
             "[0-9]*.bak\n");
  for (const char* f : {"a.log", "keep.log", "build/out.o", "anchored.txt", "sub/anchored.txt", "docs/x.tmp",
                        "docs/a/b/y.tmp", "odd#name", "trailing", "1.bak", "x.bak", "src/a.c", "src/build"}) {
    write_file(root / f, "x");
  }
  // Deeper files override; in one folder .ignore overrides .gitignore.
  write_file(root / "sub/.gitignore", "!special.log\nsecret.txt\n!private.txt\n");
  write_file(root / "sub/.ignore", "!secret.txt\nprivate.txt\n");
  for (const char* f : {"sub/special.log", "sub/other.log", "sub/secret.txt", "sub/private.txt"}) {
    write_file(root / f, "x");
  }
  // A rule in a sibling folder does not reach here.
  write_file(root / "other/.gitignore", "*.c\n");
  write_file(root / "other/kept.txt", "x");

  const std::set<std::string> expected{".gitignore",
                                       "keep.log",
                                       "sub",
                                       "sub/anchored.txt",
                                       "docs",
                                       "docs/a",
                                       "docs/a/b",
                                       "x.bak",
                                       "src",
                                       "src/a.c",
                                       "src/build",
                                       "sub/.gitignore",
                                       "sub/.ignore",
                                       "sub/special.log",
                                       "sub/secret.txt",
                                       "other",
                                       "other/.gitignore",
                                       "other/kept.txt"};
  EXPECT_EQ(walk_set(root), expected);
}

TEST(ProjectWalker, RepositoriesAndTheirExcludeFiles) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / ".gitignore", "*.log\n");
  write_file(root / ".git/info/exclude", "excluded.txt\n/top-only\n");
  write_file(root / ".git/HEAD", "ref: refs/heads/main\n");
  write_file(root / "excluded.txt", "x");
  write_file(root / "top-only", "x");
  write_file(root / "nested/top-only", "x");
  // A nested repository: the parent's rules keep applying, its own exclude
  // file applies only below it, and its .gitignore overrides the exclude file.
  write_file(root / "nested/.git/info/exclude", "inner.txt\nnot-really.txt\n");
  write_file(root / "nested/.gitignore", "!not-really.txt\n");
  for (const char* f : {"nested/a.log", "nested/inner.txt", "nested/not-really.txt", "inner.txt"}) {
    write_file(root / f, "x");
  }
  // A worktree's ".git" file names no exclude file here.
  write_file(root / "wt/.git", "gitdir: ../.git\n");
  write_file(root / "wt/excluded-not.txt", "x");

  const std::set<std::string> expected{".gitignore",        ".git",
                                       ".git/info",         ".git/info/exclude",
                                       ".git/HEAD",         "nested",
                                       "nested/top-only",   "nested/.git",
                                       "nested/.git/info",  "nested/.git/info/exclude",
                                       "nested/.gitignore", "nested/not-really.txt",
                                       "inner.txt",         "wt",
                                       "wt/.git",           "wt/excluded-not.txt"};
  EXPECT_EQ(walk_set(root), expected);
}

TEST(ProjectWalker, RulesAboveTheWalkedFolderAreNotRead) {
  TempDir dir;
  write_file(dir / ".gitignore", "*.log\nsub/x.txt\n");
  write_file(dir / "sub/a.log", "x");
  write_file(dir / "sub/x.txt", "x");
  EXPECT_EQ(walk_set(dir / "sub"), (std::set<std::string>{"a.log", "x.txt"}));
  EXPECT_EQ(walk_set(dir.path()), (std::set<std::string>{".gitignore", "sub"}));
}

// The items of a walk of `walked`, told the way to it from `root`.
std::vector<WalkItem> walk_below(const fs::path& root, std::vector<std::string> names, const fs::path& walked,
                                 std::size_t max_rule_bytes = max_walk_rule_bytes) {
  auto start = platform::open_dir(walked);
  EXPECT_TRUE(start);
  ProjectWalker walker(start ? std::move(*start) : platform::UniqueFd(), std::numeric_limits<std::size_t>::max(),
                       max_rule_bytes);
  walker.apply_rules_from(platform::open_dir(root), std::move(names));
  std::vector<WalkItem> items;
  while (auto item = walker.next()) {
    items.push_back(WalkItem{item->kind, std::string(item->relative), item->depth, std::string(item->error)});
  }
  return items;
}

// Told the way from the root, a walk of a folder below it reads the ignore
// files of each folder on the way, as a walk of the root would, and applies
// them to the paths below it. One of them that cannot be read, or a way that
// does not lead to the walked folder, leaves out all the walked folder's
// contents: one error item after it, naming the file by its place above.
TEST(ProjectWalker, AWalkToldTheWayReadsTheIgnoreFilesAboveIt) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / ".gitignore", "a/b/top.txt\n*.log\n");
  write_file(root / ".git/info/exclude", "excluded.txt\n");
  write_file(root / "a/.gitignore", "b/middle.txt\n!keep.log\n");
  for (const char* f : {"top.txt", "middle.txt", "x.log", "keep.log", "excluded.txt", "kept.txt"}) {
    write_file(root / "a/b" / f, "x");
  }
  std::set<std::string> shown;
  for (const WalkItem& item : walk_below(root, {"a", "b"}, root / "a/b")) {
    EXPECT_FALSE(item.is_error()) << item.error;
    if (item.depth > 0) shown.insert(item.relative);
  }
  EXPECT_EQ(shown, (std::set<std::string>{"keep.log", "kept.txt"}));
  std::size_t one_rule = 0;
  for (const IgnoreRule& rule : parse_ignore_file("excluded.txt\n")) one_rule += ignore_rule_bytes(rule);

  struct Case {
    std::string unreadable;  // below the root
    std::vector<std::string> way;
    std::string error;
    std::size_t max_rule_bytes = max_walk_rule_bytes;
  };
  const Case cases[] = {
      {".gitignore", {"a", "b"}, "../../.gitignore: Permission denied (os error 13)"},
      {"a/.ignore", {"a", "b"}, "../.ignore: File too large (os error 27)"},
      {".git/info", {"a", "b"}, "../../.git/info/exclude: Too many levels of symbolic links (os error 40)"},
      {"", {"a"}, "No such file or directory (os error 2)"},  // the way leads to a, not a/b
      // The rules above count in the walk's bound on the rules it holds.
      {"", {"a", "b"}, "../.gitignore: Cannot allocate memory (os error 12)", one_rule * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const fs::path file = root / c.unreadable;
    const fs::path kept = root / "kept-aside";
    if (c.unreadable == ".gitignore") {
      fs::permissions(file, fs::perms::none);
    } else if (c.unreadable == "a/.ignore") {
      write_file(file, std::string(5 * 1024 * 1024, '#'));
    } else if (!c.unreadable.empty()) {
      fs::rename(file, kept);
      fs::create_symlink(kept, file);
    }
    std::vector<WalkItem> items;
    {
      PermissionsCount drop;
      ASSERT_TRUE(drop.active());
      items = walk_below(root, c.way, root / "a/b", c.max_rule_bytes);
    }
    EXPECT_EQ(items.size(), 2u);
    if (items.size() == 2) {
      EXPECT_EQ(items[0].kind, WalkKind::folder);
      EXPECT_TRUE(items[1].is_error());
      EXPECT_EQ(items[1].relative, "");
      EXPECT_EQ(items[1].depth, 0u);
      EXPECT_EQ(items[1].error, c.error);
    }
    if (c.unreadable == ".gitignore") {
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    } else if (c.unreadable == "a/.ignore") {
      fs::remove(file);
    } else if (!c.unreadable.empty()) {
      fs::remove(file);
      fs::rename(kept, file);
    }
  }
}

TEST(ProjectWalker, SkipFolderLeavesOutItsContents) {
  TempDir dir;
  write_file(dir / "a/inner.txt", "x");
  write_file(dir / "b/inner.txt", "x");
  ProjectWalker walker(dir.path());
  std::set<std::string> seen;
  while (auto item = walker.next()) {
    seen.insert(std::string(item->relative));
    if (item->relative == "a") walker.skip_folder();
  }
  EXPECT_EQ(seen, (std::set<std::string>{"", "a", "b", "b/inner.txt"}));
}

TEST(ProjectWalker, UnreadableEntriesBecomeErrorItems) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / "locked/hidden.txt", "x");
  write_file(root / "open/fine.txt", "x");
  write_file(root / "open/.gitignore", "fine-but-ignored.txt\n");
  write_file(root / "open/fine-but-ignored.txt", "x");
  write_file(root / ".gitignore", "ignored-locked/\n");
  write_file(root / "ignored-locked/x", "x");
  fs::permissions(root / "locked", fs::perms::none);
  fs::permissions(root / "ignored-locked", fs::perms::none);

  std::vector<std::string> lines;
  {
    PermissionsCount drop;
    std::error_code ec;
    if (fs::exists(root / "locked/hidden.txt", ec)) GTEST_SKIP() << "permission bits cannot be made to count";
    lines = walk_lines(root);
  }
  // The locked folder is listed, then its error; the ignored one is never entered.
  auto at = std::find(lines.begin(), lines.end(), "locked folder");
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), "locked error");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "open/fine.txt file"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "open/fine-but-ignored.txt file"), 0);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("ignored-locked"), std::string::npos) << line;
    EXPECT_EQ(line.find("hidden.txt"), std::string::npos) << line;
  }
  const auto items = project_walker(root);
  EXPECT_TRUE(
      std::all_of(items.begin(), items.end(), [](const WalkItem& i) { return !i.is_error() || !i.error.empty(); }));
}

// An ignore file that is there but cannot be read whole is never taken as
// empty: its folder is listed, then an error item naming the file, and
// nothing below the folder is walked, so what it would have left out is not
// shown. Folders beside it, and the one above, are walked as ever.
TEST(ProjectWalker, AFolderWhoseIgnoreFileCannotBeReadIsNotEntered) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / "fine/.gitignore", "secret.env\n");
  write_file(root / "fine/secret.env", "TOKEN=hello\n");
  write_file(root / "fine/kept.txt", "x");
  write_file(root / "top.txt", "x");
  struct Case {
    std::string folder;
    std::string file;  // the ignore file, below the folder
    std::string error;
  };
  const std::vector<Case> cases = {
      {"refused", ".gitignore", ".gitignore: Permission denied (os error 13)"},
      {"large", ".gitignore", ".gitignore: File too large (os error 27)"},
      {"fifo", ".ignore", ".ignore: Invalid argument (os error 22)"},
      {"folder", ".gitignore", ".gitignore: Is a directory (os error 21)"},
      {"link", ".ignore", ".ignore: Too many levels of symbolic links (os error 40)"},
      {"repo", ".git/info/exclude", ".git/info/exclude: Permission denied (os error 13)"},
      {"repo-info", ".git/info", ".git/info/exclude: Permission denied (os error 13)"},
      {"repo-link", ".git", ".git/info/exclude: Too many levels of symbolic links (os error 40)"},
      {"info-link", ".git/info", ".git/info/exclude: Too many levels of symbolic links (os error 40)"},
      // A match goes one call deeper for each "*" of a rule: one of many
      // would overflow the walking thread's stack.
      {"stars", ".gitignore", ".gitignore: Argument list too long (os error 7)"},
      {"chain", ".ignore", ".ignore: Argument list too long (os error 7)"},
  };
  for (const Case& c : cases) {
    write_file(root / c.folder / "secret.env", "TOKEN=hello\n");
    write_file(root / c.folder / "deeper/secret.env", "TOKEN=hello\n");
    const fs::path file = root / c.folder / c.file;
    if (c.folder == "refused" || c.folder == "repo") {
      write_file(file, "secret.env\n");
      fs::permissions(file, fs::perms::none);
    } else if (c.folder == "large") {
      write_file(file, "secret.env\n" + std::string(5 * 1024 * 1024, '#'));
    } else if (c.folder == "stars") {
      std::string many;
      for (std::size_t i = 0; i <= max_rule_stars; ++i) many += "*a";
      write_file(file, "secret.env\n" + many + "\n");
    } else if (c.folder == "chain") {
      std::string chain;
      for (int i = 0; i < 200'000; ++i) chain += "**/";
      write_file(file, "secret.env\n" + chain + "x\n");
    } else if (c.folder == "fifo") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (c.folder == "folder") {
      fs::create_directories(file);
    } else if (c.folder == "link") {
      write_file(root / "rules", "secret.env\n");
      fs::create_symlink(root / "rules", file);
    } else if (c.folder == "repo-link" || c.folder == "info-link") {
      // The repository's folders are never entered through a link.
      write_file(root / c.folder / "real/info/exclude", "secret.env\n");
      fs::create_directories(file.parent_path());
      fs::create_symlink(c.folder == "repo-link" ? root / c.folder / "real" : root / c.folder / "real/info", file);
    } else {
      write_file(file / "exclude", "secret.env\n");
      fs::permissions(file, fs::perms::none);
    }
  }

  std::vector<WalkItem> items;
  {
    PermissionsCount drop;
    ASSERT_TRUE(drop.active());
    items = project_walker(root);
  }
  std::set<std::string> listed;
  std::map<std::string, std::string> errors;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const WalkItem& item = items[i];
    if (!item.is_error()) {
      listed.insert(item.relative);
      continue;
    }
    errors[item.relative] = item.error;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(items[i - 1].relative, item.relative) << "the error follows its folder";
    EXPECT_EQ(items[i - 1].kind, WalkKind::folder);
    EXPECT_EQ(item.depth, items[i - 1].depth);
  }
  std::map<std::string, std::string> expected_errors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    expected_errors[c.folder] = c.error;
    EXPECT_EQ(listed.count(c.folder), 1u);
    for (const auto& path : listed) EXPECT_FALSE(path.starts_with(c.folder + "/")) << path;
  }
  EXPECT_EQ(errors, expected_errors);
  for (const char* path : {"fine", "fine/.gitignore", "fine/kept.txt", "top.txt", "rules"}) {
    EXPECT_EQ(listed.count(path), 1u) << path;
  }
  EXPECT_EQ(listed.count("fine/secret.env"), 0u);
}

// The walked folder itself whose ignore file cannot be read is one error
// item after it, and nothing else.
TEST(ProjectWalker, AWalkedFolderWhoseIgnoreFileCannotBeReadShowsNothingBelow) {
  TempDir dir;
  write_file(dir / ".gitignore", "secret.env\n" + std::string(5 * 1024 * 1024, '#'));
  write_file(dir / "secret.env", "TOKEN=hello\n");
  const auto items = project_walker(dir.path());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, WalkKind::folder);
  EXPECT_TRUE(items[1].is_error());
  EXPECT_EQ(items[1].relative, "");
  EXPECT_EQ(items[1].error, ".gitignore: File too large (os error 27)");
}

// A walk bounded in names reads no more of them: a folder listed past the
// bound is walked as far as it reaches and the walk says it was cut; one
// holding as many names as the bound is walked whole.
TEST(ProjectWalker, ABoundInNamesReadsNoMore) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) write_file(dir.path() / "many" / (std::to_string(i) + ".txt"), "");
  for (int i = 0; i < 5; ++i) write_file(dir.path() / "five" / (std::to_string(i) + ".txt"), "");
  for (const auto& [folder, listed, cut] : {std::tuple{"many", 5, true}, std::tuple{"five", 5, false}}) {
    SCOPED_TRACE(folder);
    auto fd = platform::open_dir(dir.path() / folder);
    ASSERT_TRUE(fd);
    ProjectWalker walker(std::move(*fd), 5);
    int files = 0;
    while (auto item = walker.next()) files += item->kind == WalkKind::file ? 1 : 0;
    EXPECT_EQ(files, listed);
    EXPECT_EQ(walker.cut(), cut);
  }
}

// The walk asks its caller's stop before each name it looks at, those the
// ignore files leave out too, and within the match of one name against the
// ignore rules: a folder whose every name is left out ends at the stop, not
// after all of its names, and one whose every name meets many costly rules
// (folders none: "!*/" comes last) ends within the match of the first name it
// looks at, which is not given.
TEST(ProjectWalker, AStopEndsAWalkOfLeftOutNames) {
  TempDir dir;
  write_file(dir.path() / "left-out" / ".gitignore", "*\n");
  for (int i = 0; i < 50; ++i) write_file(dir.path() / "left-out" / (std::to_string(i) + ".txt"), "");
  std::string rules;
  for (int i = 0; i < 1000; ++i) rules += "*[[:alpha:][:digit:][:punct:][:space:]]" + std::to_string(i) + "\n";
  write_file(dir.path() / "costly" / ".gitignore", rules + "!*/\n");
  write_file(dir.path() / "costly" / std::string(250, 'n'), "");
  for (const auto& [folder, stop_at] : {std::pair{"left-out", 1}, std::pair{"left-out", 3}, std::pair{"costly", 3}}) {
    SCOPED_TRACE(std::string(folder) + " " + std::to_string(stop_at));
    ProjectWalker walker(dir.path() / folder);
    int asked = 0;
    walker.stop_when([&] { return ++asked >= stop_at; });
    std::vector<std::string> items;
    while (auto item = walker.next()) items.push_back(std::string(item->relative));
    EXPECT_EQ(items, std::vector<std::string>{""});
    EXPECT_EQ(asked, stop_at);
    EXPECT_FALSE(walker.next());
    EXPECT_EQ(asked, stop_at);
  }
}

// An ignore file that gives its text a byte per read (as some of FUSE do) is
// read only while the walk's stop holds: the stop, come after its first
// read, ends the read and the walk there, with no error item, whether the
// file is the walked folder's, a folder's entered, or one above the walked
// folder's.
TEST(ProjectWalker, AStopEndsTheReadOfAnIgnoreFileThatTrickles) {
  struct Case {
    std::string file;  // below the root, the one that trickles
    std::string walked;
    std::vector<std::string> way;  // from the root; none: the walk is the root's
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {".gitignore", "", {}, {""}},
      {"sub/.ignore", "", {}, {"", "sub"}},
      {".git/info/exclude", "sub", {"sub"}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    write_file(dir / c.file, std::string(64, '#') + "\n*.log\n");
    write_file(dir / "sub/kept.txt", "");
    auto start = platform::open_dir(dir / c.walked);
    ASSERT_TRUE(start);
    ProjectWalker walker(std::move(*start));
    if (!c.way.empty()) walker.apply_rules_from(platform::open_dir(dir.path()), c.way);
    bool stop = false;
    walker.stop_when([&] { return stop; });
    test::TricklingReads trickle(fs::path(c.file).filename().string(), [&] { stop = true; });
    std::vector<std::string> items;
    while (auto item = walker.next()) {
      EXPECT_FALSE(item->is_error()) << item->error;
      items.push_back(std::string(item->relative));
    }
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(trickle.reads(), 1);
  }
}

// An ignore file is read to its end whatever size it gives: one that gives
// 0, as those of /proc and some of FUSE do, has its rules applied all the
// same. Here it is the child's /proc/self/comm, which gives its name.
TEST(ProjectWalker, AnIgnoreFileIsReadToItsEndWhateverSizeItGives) {
  TempDir dir;
  for (const char* name : {".gitignore", "secret.txt", "kept.txt"}) write_file(dir / name, "");
  const auto code = test::in_own_mount_namespace([&] {
    if (::prctl(PR_SET_NAME, "secret.txt") != 0) return 3;
    const fs::path file = dir / ".gitignore";
    if (::mount("/proc/self/comm", file.c_str(), nullptr, MS_BIND, nullptr) != 0) return test::no_namespace;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || st.st_size != 0) return 4;
    return walk_set(dir.path()) == std::set<std::string>{".gitignore", "kept.txt"} ? 0 : 1;
  });
  if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  EXPECT_EQ(*code, 0) << "1: the file's rule was not applied; 3: the name was not set; 4: the file gives a size";
}

// The rules of the folders being walked are bounded in memory together: a
// folder whose ignore file would take them past the bound is listed with an
// error item and not entered, and the rules of a folder left give their
// memory back to the folders walked after it.
TEST(ProjectWalker, IgnoreRulesHeldAtOnceAreBounded) {
  TempDir dir;
  const std::string rules = "x1\nx2\nx3\n";
  std::size_t one_file = 0;
  for (const IgnoreRule& rule : parse_ignore_file(rules)) one_file += ignore_rule_bytes(rule);
  for (const char* folder : {"a", "a/b", "c", "d"}) {
    write_file(dir.path() / folder / ".gitignore", rules);
    write_file(dir.path() / folder / "kept.txt", "");
  }
  auto fd = platform::open_dir(dir.path());
  ASSERT_TRUE(fd);
  ProjectWalker walker(std::move(*fd), std::numeric_limits<std::size_t>::max(), 2 * one_file - 1);
  std::set<std::string> listed;
  std::map<std::string, std::string> errors;
  while (auto item = walker.next()) {
    if (item->is_error()) {
      errors[std::string(item->relative)] = std::string(item->error);
    } else {
      listed.insert(std::string(item->relative));
    }
  }
  EXPECT_EQ(errors, (std::map<std::string, std::string>{{"a/b", ".gitignore: Cannot allocate memory (os error 12)"}}));
  for (const char* path : {"a/kept.txt", "a/b", "c/kept.txt", "d/kept.txt"}) EXPECT_EQ(listed.count(path), 1u) << path;
  EXPECT_EQ(listed.count("a/b/kept.txt"), 0u);
}

TEST(ProjectWalker, MissingFolderIsOneErrorItem) {
  TempDir dir;
  const auto items = project_walker(dir / "nope");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].is_error());
  EXPECT_NE(items[0].error.find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace vexlo
