// The file writes of the program's own documents, and what every writer of a
// temporary file leaves behind when a write fails for want of room.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "command/managed.h"
#include "platform/autostart.h"
#include "platform/user_files.h"
#include "shell/scheme_registration.h"
#include "shell/window_state.h"
#include "store/json_file.h"
#include "support/full_disk.h"
#include "support/test_env.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ReplaceFileSynced, ReplacesWholeAndRunsTheHookOnlyForAWrittenFile) {
  TempDir dir;
  const fs::path target = dir / "doc.json";
  const fs::path temp = dir / "doc.tmp";
  write_file(target, "old");
  int hooked = 0;
  ASSERT_TRUE(platform::replace_file_synced(target, temp, "new", [&] {
    ++hooked;
    EXPECT_EQ(read_file(temp), "new");
    EXPECT_EQ(read_file(target), "old");
  }));
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));

  // A folder in the target's place: the rename fails, the temporary file goes.
  const fs::path blocked = dir / "blocked.json";
  fs::create_directories(blocked / "inner");
  const auto refused = platform::replace_file_synced(blocked, dir / "blocked.tmp", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EISDIR);
  EXPECT_TRUE(fs::is_directory(blocked / "inner"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "blocked.tmp")));

  // A folder at the temporary name is not ours: refused, left alone, no hook.
  fs::create_directories(dir / "held.tmp" / "inner");
  EXPECT_EQ(platform::replace_file_synced(target, dir / "held.tmp", "y", [&] { ++hooked; }).error(), EISDIR);
  EXPECT_EQ(hooked, 1);
  EXPECT_TRUE(fs::is_directory(dir / "held.tmp" / "inner"));
  EXPECT_EQ(read_file(target), "new");
}

// Every temporary file the program makes, by the names its writers give
// them: "<name>.tmp", "<name>.<ext>.tmp", ".<name>.vexlo-<hex>.tmp" (project
// files) and ".<name>.save-<pid>-<n>" (files the user chose).
std::vector<fs::path> temporary_files(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".tmp") || name.find(".save-") != std::string::npos) found.push_back(it->path());
  }
  return found;
}

// What one writer does a second time once the disk is full, and the document
// it must leave as it was.
struct Writer {
  std::string name;
  std::function<bool()> write;  // true when the write succeeded
  fs::path document;
};

bool ok_reply(const json& reply) { return reply.value("ok", false); }

// The failed save of a full disk that left a 0-byte "shell.tmp" behind, and
// every other writer of a temporary file with it: each fails, keeps its
// document whole and removes its temporary file.
void every_writer_on_a_full_disk(const std::function<void()>& fill) {
  test::TestApp app;
  const fs::path data = app.data_dir();
  const fs::path project = app.root() / "project";
  fs::create_directories(project);
  const std::string key = app.managed().state->register_project(fs::canonical(project)).key;
  const fs::path desktop_entries = app.root() / "entries";
  // The entry names a program that exists, as GLib wants of an entry it loads.
  const fs::path program = app.root() / "bin" / "vexlo";
  write_file(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  const auto autostart =
      platform::make_xdg_autostart(desktop_entries / "vexlo.desktop", program, "Vexlo", "--minimized");
  PathLocks locks;

  const json session_args = {
      {"bucket", "u1234abcd-chat"}, {"id", "s1"}, {"meta", {{"title", "t"}}}, {"data", {{"x", 1}}}};
  std::string round = "first";
  const std::vector<Writer> writers = {
      {"shell settings",
       [&] {
         return ok_reply(app.call("shell_settings_set", {{"patch", {{"closeToTray", round == "first"}}}}));
       },
       data / "shell.json"},
      {"page settings",
       [&] {
         return ok_reply(app.call("settings_write", {{"value", {{"round", round}}}}));
       },
       data / "settings.json"},
      {"allow list",
       [&] {
         return ok_reply(app.call("allowlist_write", {{"value", {{"round", round}}}}));
       },
       data / "allowlist.json"},
      {"local document",
       [&] {
         return ok_reply(app.call("local_doc_write", {{"key", "u1234abcd-local"}, {"value", round}}));
       },
       data / "local" / "u1234abcd-local.json"},
      {"session document and index",
       [&] {
         json args = session_args;
         args["data"]["round"] = round;
         return ok_reply(app.call("session_save", args));
       },
       data / "sessions" / "u1234abcd-chat" / "s1.json"},
      {"session index on rename",
       [&] {
         return ok_reply(app.call("session_rename", {{"bucket", "u1234abcd-chat"}, {"id", "s1"}, {"title", round}}));
       },
       data / "sessions" / "u1234abcd-chat" / "index.json"},
      {"window state",
       [&] {
         return save_window_state(locks, app.root() / "config" / ".window-state.json",
                                  platform::WindowGeometry{10, 20, round == "first" ? 800 : 900, 600, true, false})
             .has_value();
       },
       app.root() / "config" / ".window-state.json"},
      {"autostart entry", [&] { return autostart->enable().has_value(); }, desktop_entries / "vexlo.desktop"},
      {"link handler entry",
       [&] {
         return write_if_changed(desktop_entries / "vexlo-handler.desktop", "[Desktop Entry]\n" + round).has_value();
       },
       desktop_entries / "vexlo-handler.desktop"},
      {"project file",
       [&] {
         return ok_reply(app.call("tool_write_file", {{"project", key}, {"path", "a.txt"}, {"content", round}}));
       },
       project / "a.txt"},
      {"file the user chose",
       [&] { return platform::replace_file(app.root() / "export.md", "# " + round).has_value(); },
       app.root() / "export.md"},
  };

  for (const auto& w : writers) ASSERT_TRUE(w.write()) << w.name << " (before the disk is full)";
  std::vector<std::string> before;
  for (const auto& w : writers) {
    before.push_back(read_file(w.document));
    ASSERT_FALSE(before.back().empty()) << w.name;
  }
  round = "second";
  fill();
  for (std::size_t i = 0; i < writers.size(); ++i) {
    const Writer& w = writers[i];
    EXPECT_FALSE(w.write()) << w.name << " succeeded on a full disk";
    EXPECT_EQ(read_file(w.document), before[i]) << w.name;
    EXPECT_EQ(temporary_files(app.root()), std::vector<fs::path>{}) << "after " << w.name;
  }
  // The answer names the cause.
  const json reply = app.call("settings_write", {{"value", "more"}});
  ASSERT_FALSE(ok_reply(reply));
  EXPECT_TRUE(reply["value"].get<std::string>().starts_with("Yazılamadı: ")) << reply["value"];
}

TEST(FullDisk, EveryWriterKeepsItsDocumentAndLeavesNoTemporaryFile) {
  std::vector<std::string> not_made;
  for (const auto kind : {test::FullDisk::tmpfs, test::FullDisk::file_size_limit}) {
    TempDir disk;
    const auto run = test::run_with_full_disk(kind, disk.path(), every_writer_on_a_full_disk);
    if (!run.made) {
      not_made.push_back(std::string(test::full_disk_name(kind)) + ": " + run.reason);
      continue;
    }
    EXPECT_TRUE(run.passed) << "with " << test::full_disk_name(kind) << " (the child's failures are printed above)";
  }
  if (not_made.size() == 2) GTEST_SKIP() << "no full disk can be made here: " << not_made[0] << "; " << not_made[1];
}

}  // namespace
}  // namespace vexlo
