/*
 * Checks the project commands of the app end to end through a test app, which calls them by name
 * with JSON arguments and hands back either a value or an error message. Each test opens a folder
 * with project_open, which becomes the current project. The tests then use project_refresh,
 * project_instructions, project_files and project_pick, or reach into the app state and the path
 * resolvers directly. Many tests also build their own expected lists with project_walker, so the
 * file listing must keep the walker's order. The error texts are compared word for word with the
 * app's own messages.
 */
#include "workspace/project_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string>

#include "base/hash.h"
#include "command/managed.h"
#include "config/app_config.h"
#include "platform/dialogs.h"
#include "support/test_env.h"
#include "workspace/app_state.h"
#include "workspace/project_info.h"
#include "workspace/project_walker.h"
#include "workspace/sandbox.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using test::err_value;
using test::ok_value;
using test::TestApp;
using test::write_file;

// The refusal every project command must return while no folder has been opened yet.
const std::string no_project = "Açık bir proje yok. Önce bir klasör seçin.";

// Upper-cases only the ASCII letters a to z and leaves every other byte alone, so multi-byte UTF-8
// sequences stay intact. It is used to show that the app's own folders are matched without regard
// to case.
std::string to_upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Each test gets a fresh TestApp whose root folder holds the projects it makes. The helpers call
// project_open by path; open_ok also requires success and returns the project info.
class ProjectCommands : public ::testing::Test {
 protected:
  json open(const fs::path& path) { return app_.call("project_open", {{"path", path.string()}}); }
  json open_ok(const fs::path& path) { return ok_value(open(path)); }
  fs::path make_project(const std::string& name) {
    const fs::path dir = app_.root() / name;
    fs::create_directories(dir);
    return dir;
  }

  TestApp app_;
};

// Refresh, instructions and files all refuse with the same message while no project is open.
TEST_F(ProjectCommands, WithoutAProjectTheyRefuse) {
  EXPECT_EQ(err_value(app_.call("project_refresh")), no_project);
  EXPECT_EQ(err_value(app_.call("project_instructions")), no_project);
  EXPECT_EQ(err_value(app_.call("project_files")), no_project);
}

// Five scripted dialog answers are used up in order, one per project_pick call.
TEST_F(ProjectCommands, PickAsksForAFolder) {
  auto dialogs = std::make_shared<platform::ScriptedDialogs>();
  app_.managed().dialogs = dialogs;
  dialogs->push(platform::ScriptedDialogs::choose("/home/user/work/./app"));
  dialogs->push(platform::ScriptedDialogs::cancel());
  dialogs->push(platform::ScriptedDialogs::drop());
  dialogs->push(platform::ScriptedDialogs::choose("relative/path"));
  // The 0xFF byte is not valid UTF-8, so the returned path must carry the replacement character EF
  // BF BD in its place.
  dialogs->push(platform::ScriptedDialogs::choose("/tmp/bad\xFF"));
  EXPECT_EQ(ok_value(app_.call("project_pick", {{"dialog", {{"title", "Proje klasörü aç"}}}})),
            "/home/user/work/./app");  // as given; opening canonicalizes
  // A cancelled dialog yields a null value, not an error.
  EXPECT_EQ(ok_value(app_.call("project_pick")), nullptr);
  // A dropped dialog is the only answer reported as an error.
  EXPECT_EQ(err_value(app_.call("project_pick")), "Dialog kapandı.");
  // A relative path is answered with null, just like a cancel.
  EXPECT_EQ(ok_value(app_.call("project_pick")), nullptr);
  EXPECT_EQ(ok_value(app_.call("project_pick")), "/tmp/bad\xEF\xBF\xBD");
  const auto requests = dialogs->requests();
  // Every call makes exactly one folder request, including those that fail, so there are five
  // requests.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& r : requests) EXPECT_EQ(r.kind, "folder");
  EXPECT_EQ(requests[0].texts.title, "Proje klasörü aç");
  // With no dialog arguments, the default title and accept texts are used.
  EXPECT_EQ(requests[1].texts.title, "Vexlo");
  EXPECT_EQ(requests[1].texts.accept, "Select");
  // Nothing was opened.
  EXPECT_EQ(err_value(app_.call("project_refresh")), no_project);
}

// One project is opened first, so the test can show that later failures do not replace it.
TEST_F(ProjectCommands, OpenRefusals) {
  const auto project = make_project("proj");
  write_file(project / "file.txt", "x");
  const auto first = open_ok(project);

  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {(project / "missing").string(), "Klasör bulunamadı."},
      {"", "Klasör bulunamadı."},
      {std::string("/tmp\0x", 6), "Klasör bulunamadı."},
      {(project / "file.txt").string(), "Seçilen yol bir klasör değil."},
      {"/", "Bir sürücünün kökü proje olarak açılamaz; bir alt klasör seçin."},
      {"/../", "Bir sürücünün kökü proje olarak açılamaz; bir alt klasör seçin."},
  };
  // Covered cases: a missing path, an empty path, a path with an embedded NUL byte (length 6), a
  // regular file, and the file-system root spelled directly or through "..".
  for (const auto& c : cases) {
    EXPECT_EQ(err_value(app_.call("project_open", {{"path", c.path}})), c.message) << c.path;
  }
  // A call with no path key is rejected by the argument check before the command runs.
  EXPECT_EQ(err_value(app_.call("project_open", json::object())),
            "invalid args `path` for command `project_open`: missing required key path");
  // Failed openings leave the current project as it was.
  EXPECT_EQ(ok_value(app_.call("project_refresh")), first);
}

// The key is "p" followed by the 16 hex digits of the 64-bit FNV-1a hash of the canonical path, 17
// characters in all.
TEST_F(ProjectCommands, OneKeyPerFolderWhateverTheSpelling) {
  const auto project = make_project("proj");
  fs::create_directories(app_.root() / "other");
  fs::create_symlink(project, app_.root() / "link");
  const auto info = open_ok(project);
  const std::string canonical = fs::canonical(project).string();
  EXPECT_EQ(info["key"], "p" + hex64(fnv1a_64(canonical)));
  EXPECT_EQ(info["key"].get<std::string>().size(), 17u);
  EXPECT_EQ(info["name"], "proj");
  EXPECT_EQ(info["path"], canonical);
  EXPECT_EQ(info["branch"], nullptr);
  EXPECT_EQ(info["hasInstructions"], false);

  // A trailing slash, a ".", a detour through a sibling and "..", and a symlink all canonicalize
  // to the same folder, so each returns identical info.
  for (const fs::path& spelling : {project / "", project / ".", app_.root() / "other" / ".." / "proj",
                                   app_.root() / "link", app_.root() / "link" / ""}) {
    EXPECT_EQ(open_ok(spelling), info) << spelling;
  }
  // Letter case makes another folder here, so another key.
  const auto upper = open_ok(make_project("Proj"));
  EXPECT_NE(upper["key"], info["key"]);
  EXPECT_EQ(upper["name"], "Proj");
}

// Opening b makes it current, but a stays known by its key.
TEST_F(ProjectCommands, RegistryKeepsEveryOpenedProject) {
  const auto a = open_ok(make_project("a"));
  const auto b = open_ok(make_project("b"));
  EXPECT_EQ(ok_value(app_.call("project_refresh")), b);
  AppState& state = *app_.managed().state;
  auto found = state.session_project_dir(a["key"].get<std::string>());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->root, fs::canonical(app_.root() / "a"));
  EXPECT_EQ(found->key, a["key"]);
  // A session project directory carries the same protected directories as the app state.
  EXPECT_EQ(found->protected_dirs, state.protected_dirs());
  // An all-zero key that was never opened is refused.
  EXPECT_EQ(state.session_project_dir("p0000000000000000").error(), "Bu oturumun proje klasörü açık değil.");
  EXPECT_EQ(state.project_key_and_root(b["key"].get<std::string>())->second, fs::canonical(app_.root() / "b"));
  // No key at all yields an empty value, while an unknown key is an error.
  EXPECT_EQ(state.optional_project_root(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(state.optional_project_root(std::string("nope")).error(), "Bu oturumun proje klasörü açık değil.");
  EXPECT_EQ(state.current_project()->key, b["key"]);
}

// Opening the test root makes the app's data, config and cache folders lie inside the project.
TEST_F(ProjectCommands, WritesIntoTheAppsOwnFoldersAreRefused) {
  // A project whose folder holds the data, configuration and cache folders.
  const auto info = open_ok(app_.root());
  const auto project = app_.managed().state->session_project_dir(info["key"].get<std::string>()).value();
  const std::string id(config::identifier);
  const std::string refused = "Erişim reddedildi: uygulamanın kendi ayar/izin dosyaları düzenlenemez.";
  // Files inside the app's own folder are refused, and so is that folder itself. Upper-casing both
  // the top folder and the identifier does not get past the check.
  for (const std::string& path : {"data/" + id + "/settings.json", "config/" + id + "/x", "cache/" + id + "/a/b",
                                  "cache/" + id, "DATA/" + to_upper_ascii(id) + "/x"}) {
    EXPECT_EQ(resolve_write_path(project, path).error(), refused) << path;
  }
  // Another folder under data is allowed, and reading (resolve_existing_path) the app's own folder
  // is not refused.
  EXPECT_TRUE(resolve_write_path(project, "data/other/x").has_value());
  fs::create_directories(app_.data_dir());
  EXPECT_TRUE(resolve_existing_path(project, "data/" + id).has_value());
}

// Each case rewrites .git/HEAD, and refresh re-reads it.
TEST_F(ProjectCommands, BranchFromHead) {
  const auto project = make_project("repo");
  open_ok(project);
  struct Case {
    std::string head;
    json branch;
  } cases[] = {
      {"ref: refs/heads/main\n", "main"},
      {"ref: refs/heads/feature/x", "feature/x"},
      {"  ref:   refs/remotes/origin/x \n", "refs/remotes/origin/x"},
      {"ref:", ""},
      {"ref: refs/heads/", ""},
      {"1a2b3c4d5e6f7a8b9c0d1a2b3c4d5e6f7a8b9c0d\n", "1a2b3c4 (detached)"},
      {"abcde", nullptr},
      {"abc", nullptr},
      {"", nullptr},
      {"\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7", "\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7 (detached)"},
      {"\xFF\xFE refs", nullptr},
      {std::string(70000, 'a'), nullptr},
  };
  for (const auto& c : cases) {
    write_file(project / ".git/HEAD", c.head);
    EXPECT_EQ(ok_value(app_.call("project_refresh"))["branch"], c.branch) << c.head.substr(0, 40);
  }
}

// Opening a folder deep inside the repository finds .git by searching upward.
TEST_F(ProjectCommands, BranchSearchUpwardAndWorktrees) {
  const auto repo = make_project("repo");
  write_file(repo / ".git/HEAD", "ref: refs/heads/trunk\n");
  write_file(repo / ".git/worktrees/x/HEAD", "ref: refs/heads/wt-branch\n");
  fs::create_directories(repo / "deep/inside");
  EXPECT_EQ(open_ok(repo / "deep/inside")["branch"], "trunk");

  const auto worktree = make_project("wt");
  // A .git file pointing to a worktree folder takes that folder's HEAD. The gitdir target may be
  // relative or absolute, with extra spaces around it.
  write_file(worktree / ".git", "gitdir: ../repo/.git/worktrees/x\n");
  EXPECT_EQ(open_ok(worktree)["branch"], "wt-branch");
  write_file(worktree / ".git", "gitdir:   " + (repo / ".git").string() + "  \n");
  EXPECT_EQ(ok_value(app_.call("project_refresh"))["branch"], "trunk");
  // The "gitdir:" prefix is case-sensitive, so the upper-case spelling yields no branch, as does a
  // target that does not exist.
  write_file(worktree / ".git", "GITDIR: ../repo/.git");
  EXPECT_EQ(ok_value(app_.call("project_refresh"))["branch"], nullptr);
  write_file(worktree / ".git", "gitdir: ../nowhere");
  EXPECT_EQ(ok_value(app_.call("project_refresh"))["branch"], nullptr);
  // A ".git" link to a folder is followed like the folder.
  fs::remove(worktree / ".git");
  fs::create_directory_symlink(repo / ".git", worktree / ".git");
  EXPECT_EQ(ok_value(app_.call("project_refresh"))["branch"], "trunk");
}

// Named pipes stand in for HEAD and the instructions file; opening a pipe for a blocking read
// would wait for a writer forever.
TEST_F(ProjectCommands, ProjectInputThatCouldHangIsRefused) {
  const auto project = make_project("repo");
  fs::create_directories(project / ".git");
  ASSERT_EQ(::mkfifo((project / ".git/HEAD").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((project / "VEXLO.md").c_str(), 0600), 0);
  const auto info = ok_value(open(project));  // would never answer if HEAD were opened blocking
  EXPECT_EQ(info["branch"], nullptr);
  EXPECT_EQ(info["hasInstructions"], false);
  EXPECT_EQ(ok_value(app_.call("project_instructions")), nullptr);

  fs::remove(project / ".git/HEAD");
  // /dev/zero never ends, so a link to it must also give no branch rather than an endless read.
  fs::create_symlink("/dev/zero", project / ".git/HEAD");
  EXPECT_EQ(ok_value(app_.call("project_refresh"))["branch"], nullptr);

  const auto worktree = make_project("wt");
  // A pipe in place of the worktree .git file is also skipped.
  ASSERT_EQ(::mkfifo((worktree / ".git").c_str(), 0600), 0);
  EXPECT_EQ(open_ok(worktree)["branch"], nullptr);
}

TEST_F(ProjectCommands, Instructions) {
  const auto project = make_project("proj");
  const auto file = project / "VEXLO.md";
  open_ok(project);
  EXPECT_EQ(ok_value(app_.call("project_instructions")), nullptr);

  // Each string alternates "a" with a two-byte character. Thirty thousand characters take 45000
  // bytes; the expected answer is its first 20000 characters, which take 30000 bytes.
  std::string thirty_thousand;
  for (int i = 0; i < 30000; ++i) thirty_thousand += (i % 2 != 0) ? "\xC3\xA7" : "a";
  std::string twenty_thousand;
  for (int i = 0; i < 20000; ++i) twenty_thousand += (i % 2 != 0) ? "\xC3\xA7" : "a";
  // A file of exactly max_instructions_bytes is accepted and cut to max_instructions_chars, while
  // one byte more is refused with null.
  const std::string exact(max_instructions_bytes, 'x');

  struct Case {
    std::string content;
    json answer;
  } cases[] = {
      {"# Rules\nUse tabs.\n", "# Rules\nUse tabs.\n"},
      {"", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBFtext", "text"},
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {thirty_thousand, twenty_thousand},
      {exact, exact.substr(0, max_instructions_chars)},
      {exact + "x", nullptr},
      {"bad \xFF byte", nullptr},
  };
  for (const auto& c : cases) {
    write_file(file, c.content);
    EXPECT_EQ(ok_value(app_.call("project_instructions")), c.answer) << c.content.substr(0, 30);
    // hasInstructions stays true even when the content is refused, because it only tells whether
    // the file exists.
    EXPECT_EQ(ok_value(app_.call("project_refresh"))["hasInstructions"], true);
  }

  fs::remove(file);
  // A folder named like the instructions file is neither read nor flagged.
  fs::create_directories(file);
  EXPECT_EQ(ok_value(app_.call("project_instructions")), nullptr);
  EXPECT_EQ(ok_value(app_.call("project_refresh"))["hasInstructions"], false);

  // A link inside the project is read; one leading outside is not, though the
  // flag (which follows links) is set.
  fs::remove(file);
  write_file(project / "docs/agent.md", "inside");
  fs::create_symlink(project / "docs/agent.md", file);
  EXPECT_EQ(ok_value(app_.call("project_instructions")), "inside");
  fs::remove(file);
  write_file(app_.root() / "elsewhere.md", "outside");
  fs::create_symlink(app_.root() / "elsewhere.md", file);
  EXPECT_EQ(ok_value(app_.call("project_instructions")), nullptr);
  EXPECT_EQ(ok_value(app_.call("project_refresh"))["hasInstructions"], true);
}

// The .gitignore hides a.log and build/, the name with an invalid byte must come back with a
// replacement character, and src-link is a symlink.
TEST_F(ProjectCommands, FilesInWalkOrder) {
  const auto project = make_project("proj");
  write_file(project / ".gitignore", "*.log\nbuild/\n");
  write_file(project / "a.log", "x");
  write_file(project / "build/out.o", "x");
  write_file(project / "src/main.cc", "x");
  write_file(project / ".git/HEAD", "ref: refs/heads/main\n");
  write_file(project / "bad\xFFname.txt", "x");
  fs::create_symlink(project / "src", project / "src-link");
  open_ok(project);

  const auto files = ok_value(app_.call("project_files"));
  std::vector<std::string> expected;
  // The expected list skips the root entry (depth 0) and walk errors, and adds "/" to folders, so
  // it matches the command's output order exactly.
  for (const auto& item : project_walker(project)) {
    if (item.depth == 0 || item.is_error()) continue;
    expected.push_back(item.relative == "bad\xFFname.txt" ? "bad\xEF\xBF\xBDname.txt"
                                                          : item.relative + (item.kind == WalkKind::folder ? "/" : ""));
  }
  EXPECT_EQ(files, json(expected));
  const std::set<std::string> set(expected.begin(), expected.end());
  // src-link has no trailing slash, so the link is listed as a plain entry and not descended.
  EXPECT_EQ(set, (std::set<std::string>{".gitignore", "src/", "src/main.cc", ".git/", ".git/HEAD",
                                        "bad\xEF\xBF\xBDname.txt", "src-link"}));
}

// Thirty folders of 300 files make 9000 files, more than the 8000-name cap. Each folder also holds
// a skip-me file that the ignore pattern hides.
TEST_F(ProjectCommands, FilesStopAtEightThousand) {
  const auto project = make_project("big");
  write_file(project / ".gitignore", "skip-*\n");
  for (int d = 0; d < 30; ++d) {
    const auto dir = project / ("d" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 300; ++f) test::write_file(dir / ("f" + std::to_string(f)), "");
    test::write_file(dir / "skip-me", "");
  }
  open_ok(project);
  // A longer call timeout is given because the tree is large.
  const auto files = ok_value(app_.call("project_files", json::object(), std::chrono::seconds(120)));
  ASSERT_TRUE(files.is_array());
  EXPECT_EQ(files.size(), 8000u);

  std::vector<std::string> expected;
  // The expected list is the first 8000 kept entries in walk order, so the cap truncates rather
  // than samples.
  for (const auto& item : project_walker(project)) {
    if (item.depth == 0 || item.is_error()) continue;
    if (expected.size() == 8000) break;
    expected.push_back(item.relative + (item.kind == WalkKind::folder ? "/" : ""));
  }
  EXPECT_EQ(files, json(expected));
  for (const auto& f : files) EXPECT_EQ(f.get<std::string>().find("skip-"), std::string::npos);
}

// A folder whose ignore file cannot be read (here past the size one is read
// to) is listed, but nothing below it: what the file would leave out is not
// known, so none of it is named. The list stays a list of paths.
TEST_F(ProjectCommands, FilesOfAFolderWhoseIgnoreFileCannotBeReadAreNotListed) {
  const auto project = make_project("proj");
  write_file(project / "top.txt", "x");
  // The ignore file is over 5 MiB, which is past the size the walker reads.
  write_file(project / "sub/.gitignore", "secret.env\n" + std::string(5 * 1024 * 1024, '#'));
  write_file(project / "sub/secret.env", "TOKEN=hello\n");
  write_file(project / "sub/deeper/secret.env", "TOKEN=hello\n");
  open_ok(project);
  const auto files = ok_value(app_.call("project_files"));
  ASSERT_TRUE(files.is_array());
  const std::set<std::string> listed(files.begin(), files.end());
  EXPECT_EQ(listed, (std::set<std::string>{"top.txt", "sub/"}));
}

// The list reads no more names than its bound, those the ignore files leave
// out too: a folder of millions is not read whole for a few thousand.
TEST_F(ProjectCommands, FilesReadNoMoreNamesThanTheBound) {
  const auto project = make_project("flat");
  // Twenty plain files with no ignore file, so the bound alone decides the count.
  for (int f = 0; f < 20; ++f) write_file(project / ("f" + std::to_string(f)), "");
  open_ok(project);
  const auto open = app_.managed().state->current_project();
  ASSERT_TRUE(open);
  EXPECT_EQ(project_files_body(*open, 20).size(), 20u);
  EXPECT_EQ(project_files_body(*open, 5).size(), 5u);
}

// The list also ends at its bound in time, checked between any two names
// read, kept or left out: a bound already passed lists nothing.
TEST_F(ProjectCommands, FilesEndAtTheBoundInTime) {
  const auto project = make_project("slow");
  write_file(project / ".gitignore", "*.txt\n");
  for (int f = 0; f < 20; ++f) write_file(project / ("f" + std::to_string(f) + ".txt"), "");
  for (int f = 0; f < 20; ++f) write_file(project / ("f" + std::to_string(f) + ".md"), "");
  open_ok(project);
  const auto open = app_.managed().state->current_project();
  ASSERT_TRUE(open);
  EXPECT_EQ(project_files_body(*open, max_project_names, std::chrono::hours(24)).size(), 21u);
  // A zero time bound has passed before the first name, so nothing is returned.
  EXPECT_EQ(project_files_body(*open, max_project_names, std::chrono::seconds(0)), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexlo
