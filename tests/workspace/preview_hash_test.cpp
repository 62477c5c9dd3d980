#include "workspace/preview_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "base/text.h"
#include "support/driver_process.h"
#include "support/failing_opens.h"
#include "support/write_steps.h"
#include "tool_fixture.h"
#include "workspace/snapshot.h"
#include "workspace/text_file.h"

extern char** environ;

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ToolTest;

// Points the link `link` at `target` from another process, as a project's
// watcher or a command's left-over process would: a new link renamed over
// the old one.
void repoint_from_another_process(const fs::path& link, const fs::path& target) {
  const std::string next = link.string() + ".next";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool done = ::symlink(target.c_str(), next.c_str()) == 0 && ::rename(next.c_str(), link.c_str()) == 0;
    ::_exit(done ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What the page sends with a write or an edit: the path its preview answered
// and its token (null for a preview that did not answer).
json held_to(json args, json preview) {
  args["expectPath"] = preview["path"];
  args["expectOldHash"] = preview["oldHash"].is_null() ? json("") : preview["oldHash"];
  return args;
}

using HeldToThePreview = ToolTest;

// `src` and `ci` are folders and `docs` links to `src`: the preview of
// docs/NAME answers src/NAME; while the card waits, another process points
// `docs` at `ci`. Where the old-content token cannot tell (no file at either,
// or equal bytes at both), only the path can.
TEST_F(HeldToThePreview, AChangeWhosePathLeadsElsewhereNowIsRefusedNamingBothPaths) {
  using Bytes = std::optional<std::string>;
  struct Case {
    std::string folder;
    bool edit;
    std::string name;
    Bytes in_src, in_ci;  // the file in each folder (none: no file)
    bool swap = true;
    bool send_path = true;
  };
  const Case cases[] = {
      {"write-new", false, "build.yml", std::nullopt, std::nullopt},
      {"write-equal", false, "__init__.py", "", ""},
      {"edit-equal", true, "a.py", "x = 1\n", "x = 1\n"},
      {"edit-gone", true, "a.py", "x = 1\n", std::nullopt},
      // Held to a path that still leads where it did, the change is made.
      {"unswapped", true, "a.py", "x = 1\n", "x = 1\n", false},
      // Without the path the write behaves as before: it lands in `ci`.
      {"no-path", false, "__init__.py", "", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::create_directories(file(c.folder + "/src"));
    fs::create_directories(file(c.folder + "/ci"));
    fs::create_directory_symlink("src", file(c.folder + "/docs"));
    if (c.in_src) put(c.folder + "/src/" + c.name, *c.in_src);
    if (c.in_ci) put(c.folder + "/ci/" + c.name, *c.in_ci);
    const json args = c.edit
                          ? json{{"path", c.folder + "/docs/" + c.name}, {"oldString", "x = 1"}, {"newString", "x = 2"}}
                          : json{{"path", c.folder + "/docs/" + c.name}, {"content", "new\n"}};
    const json preview = ok(c.edit ? "tool_preview_edit" : "tool_preview_write", args);
    const std::string shown = c.folder + "/src/" + c.name;
    const std::string now = c.folder + (c.swap ? "/ci/" : "/src/") + c.name;
    ASSERT_EQ(preview["path"], shown);
    if (c.swap) repoint_from_another_process(file(c.folder + "/docs"), "ci");

    json real = held_to(args, preview);
    if (!c.send_path) real.erase("expectPath");
    const json reply = call(c.edit ? "tool_edit_file" : "tool_write_file", real);
    if (!c.swap || !c.send_path) {
      EXPECT_EQ(test::ok_value(reply)["path"], now);
      EXPECT_EQ(get(now), preview["newContent"].get<std::string>());
      continue;
    }
    EXPECT_EQ(test::err_value(reply), fill(moved_since_preview_message, {shown, now}));
    EXPECT_EQ(fs::exists(file(shown)), c.in_src.has_value());
    EXPECT_EQ(fs::exists(file(now)), c.in_ci.has_value());
    if (c.in_src) {
      EXPECT_EQ(get(shown), *c.in_src);
    }
    if (c.in_ci) {
      EXPECT_EQ(get(now), *c.in_ci);
    }
  }
}

// Names that are not UTF-8 are shown lossily, so two folders can look alike
// on the card: a target shown so is never taken for the one the preview
// answered, swapped or not.
TEST_F(HeldToThePreview, ATargetShownLossilyIsNeverTakenForTheSame) {
  fs::create_directories(file("lossy/\xff"));
  fs::create_directories(file("lossy/\xfe"));
  fs::create_directory_symlink("\xff", file("lossy/docs"));
  const json args = {{"path", "lossy/docs/x.txt"}, {"content", "x"}};
  for (const bool swap : {false, true}) {
    const json preview = ok("tool_preview_write", args);
    ASSERT_EQ(preview["path"], "lossy/\uFFFD/x.txt");
    if (swap) repoint_from_another_process(file("lossy/docs"), "\xfe");
    EXPECT_EQ(err("tool_write_file", held_to(args, preview)),
              fill(unprovable_since_preview_message, {"lossy/\uFFFD/x.txt"}));
  }
  EXPECT_FALSE(fs::exists(file("lossy/\xff/x.txt")));
  EXPECT_FALSE(fs::exists(file("lossy/\xfe/x.txt")));
}

// The token is made from the very bytes the preview showed, and the check
// reads through the open file the change then works on: every open of the
// file after the first fails, and no call notices.
TEST_F(HeldToThePreview, APreviewAndItsChangeOpenTheFileOnce) {
  struct Case {
    std::string name, bytes;
    bool edit;
  };
  const Case cases[] = {
      {"small.txt", "x = 1\n", false},
      {"edited.txt", "x = 1\n", true},
      {"past-snapshot.txt", "x = 1\n" + std::string(max_snapshot_bytes, 'y'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.name, c.bytes);
    const json args = c.edit ? json{{"path", c.name}, {"oldString", "x = 1"}, {"newString", "x = 2"}}
                             : json{{"path", c.name}, {"content", "new\n"}};
    json preview;
    {
      test::FailingOpens later(c.name, EIO, -1, 1);
      preview = ok(c.edit ? "tool_preview_edit" : "tool_preview_write", args);
    }
    {
      test::FailingOpens later(c.name, EIO, -1, 1);
      EXPECT_EQ(ok(c.edit ? "tool_edit_file" : "tool_write_file", held_to(args, preview))["newContent"],
                preview["newContent"]);
    }
    EXPECT_EQ(get(c.name), preview["newContent"].get<std::string>());
  }
}

// Another process changes the file while an approved change is under way:
// after its check, before the temporary file is synced or just before it is
// renamed into place, on file systems that can exchange two names in one
// step and on those that cannot (the entry is then looked at just before a
// plain rename). The change never takes the place of a file other than the
// one its check found, and what the other process left stays as it left it.
TEST_F(HeldToThePreview, AFileChangedWhileTheChangeIsUnderWayIsNeverReplaced) {
  using test::WriteStep;
  enum class Other { create, rewrite, save, remove, folder, same_bytes, set_back, same_stamp };
  struct Case {
    std::string name;
    bool edit;
    int size;  // of the file the preview finds: -1 none, 0 a small one, 1 one past the snapshot's cap
    WriteStep step;
    Other other;
    bool without_flags = false;
  };
  const Case cases[] = {
      {"new-sync", false, -1, WriteStep::sync, Other::create},
      {"new-rename", false, -1, WriteStep::rename, Other::create},
      {"new-no-flags", false, -1, WriteStep::sync, Other::create, true},
      {"small-sync", false, 0, WriteStep::sync, Other::rewrite},
      {"small-rename", false, 0, WriteStep::rename, Other::rewrite},
      {"small-saved", false, 0, WriteStep::rename, Other::save},
      {"small-no-flags", false, 0, WriteStep::sync, Other::rewrite, true},
      {"small-same-bytes", false, 0, WriteStep::rename, Other::same_bytes},
      {"edit-sync", true, 0, WriteStep::sync, Other::rewrite},
      {"edit-saved", true, 0, WriteStep::rename, Other::save},
      {"edit-removed", true, 0, WriteStep::rename, Other::remove},
      {"edit-folder", true, 0, WriteStep::rename, Other::folder},
      {"edit-no-flags", true, 0, WriteStep::sync, Other::save, true},
      {"large-rename", false, 1, WriteStep::rename, Other::rewrite},
      {"large-set-back", false, 1, WriteStep::sync, Other::set_back},
      {"large-same-stamp", false, 1, WriteStep::rename, Other::same_stamp},
      {"large-no-flags", false, 1, WriteStep::sync, Other::rewrite, true},
  };
  const std::string small = "x = 1\n";
  const std::uint64_t large = max_snapshot_bytes + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = file(c.name);
    if (c.size == 0) put(c.name, small);
    if (c.size == 1) {
      put(c.name, "");
      fs::resize_file(path, large);  // sparse
    }
    const json args = c.edit ? json{{"path", c.name}, {"oldString", "x = 1"}, {"newString", "x = 2"}}
                             : json{{"path", c.name}, {"content", "new\n"}};
    const json preview = ok(c.edit ? "tool_preview_edit" : "tool_preview_write", args);

    // What the other process does, and what it leaves.
    std::optional<std::string> left;  // the file's bytes afterwards (large files: compared by size)
    std::optional<ino_t> left_inode;  // the file the other process put at the name
    const auto rewrite_in_place = [&](const std::string& bytes, off_t at) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
      ::close(fd);
    };
    const auto other = [&] {
      switch (c.other) {
        case Other::create:
          test::write_file(path, "precious\n");
          left = "precious\n";
          break;
        case Other::rewrite:
          if (c.size == 1) {
            rewrite_in_place("!", static_cast<off_t>(large));  // one byte more
          } else {
            rewrite_in_place("x = 9\n", 0);
            left = "x = 9\n";
          }
          break;
        case Other::save:
          test::write_file(path.string() + ".saved", "y = 9\n");
          fs::rename(path.string() + ".saved", path);
          left = "y = 9\n";
          break;
        case Other::remove:
          fs::remove(path);
          break;
        case Other::folder:
          fs::remove(path);
          fs::create_directory(path);
          break;
        case Other::same_bytes:
          rewrite_in_place(small, 0);
          break;
        case Other::set_back: {
          // Same size, its modification time set back: only the change time
          // tells (retried until the system's clock has moved on).
          struct stat before {};
          ASSERT_EQ(::stat(path.c_str(), &before), 0);
          for (int i = 0; i < 2000; ++i) {
            rewrite_in_place("!", static_cast<off_t>(large / 2));
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
            std::this_thread::sleep_for(1ms);
          }
          break;
        }
        case Other::same_stamp: {
          // Another file of the same size and modification time saved over
          // it: once the exchange has moved it (which sets its change time),
          // only its inode tells.
          struct stat before {};
          ASSERT_EQ(::stat(path.c_str(), &before), 0);
          const fs::path saved = path.string() + ".saved";
          test::write_file(saved, "");
          fs::resize_file(saved, large);
          const timespec times[2] = {before.st_atim, before.st_mtim};
          ASSERT_EQ(::utimensat(AT_FDCWD, saved.c_str(), times, 0), 0);
          struct stat other_file {};
          ASSERT_EQ(::stat(saved.c_str(), &other_file), 0);
          ASSERT_NE(other_file.st_ino, before.st_ino);
          fs::rename(saved, path);
          left_inode = other_file.st_ino;
          break;
        }
      }
    };
    json reply;
    {
      std::optional<test::RenamesWithoutFlags> without_flags;
      if (c.without_flags) without_flags.emplace();
      test::BeforeWriteStep meanwhile(c.step, "." + c.name + ".vexlo-", other);
      reply = call(c.edit ? "tool_edit_file" : "tool_write_file", held_to(args, preview));
      ASSERT_TRUE(meanwhile.ran());
    }
    if (c.other == Other::same_bytes) {
      EXPECT_EQ(test::ok_value(reply)["newContent"], preview["newContent"]);
      EXPECT_EQ(get(c.name), preview["newContent"].get<std::string>());
    } else {
      EXPECT_EQ(test::err_value(reply), changed_since_preview_message);
      if (left) {
        EXPECT_EQ(get(c.name), *left);
      }
      if (c.size == 1) {
        EXPECT_EQ(fs::file_size(path), c.other == Other::rewrite ? large + 1 : large);
      }
      EXPECT_EQ(fs::exists(path), c.other != Other::remove);
      EXPECT_EQ(fs::is_directory(path), c.other == Other::folder);
      if (left_inode) {
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, *left_inode);
      }
    }
    for (const auto& entry : fs::directory_iterator(root_)) {
      EXPECT_EQ(entry.path().filename().string().find(".vexlo-"), std::string::npos) << entry.path();
    }
  }
}

using ChangedAfterTheLook = ToolTest;

// What stands at a change's name is looked at, then opened without following
// a link: something other than a regular file put at the name between the
// two, as another process may, is no file to change, as it would not have
// been at the look ("Bu bir dosya değil." for an edit's preview, which reads
// it as a text file). The link's target is left as it was.
TEST_F(ChangedAfterTheLook, SomethingPutAtTheNameIsNoFileToChange) {
  put("target.txt", "x = 1\n");
  const std::pair<std::string, fs::file_type> kinds[] = {
      {"link", fs::file_type::symlink}, {"folder", fs::file_type::directory}, {"fifo", fs::file_type::fifo}};
  for (const auto& [kind, type] : kinds) {
    for (const std::string tool : {"tool_preview_write", "tool_write_file", "tool_preview_edit", "tool_edit_file"}) {
      const std::string name = kind + "-" + tool;
      SCOPED_TRACE(name);
      put(name, "x = 1\n");
      const bool edit = tool.find("edit") != std::string::npos;
      const json args = edit ? json{{"path", name}, {"oldString", "x = 1"}, {"newString", "x = 2"}}
                             : json{{"path", name}, {"content", "new\n"}};
      const fs::path path = file(name);
      test::BeforeWriteStep swap(test::WriteStep::open, name, [&] {
        fs::remove(path);
        if (kind == "link") fs::create_symlink("target.txt", path);
        if (kind == "folder") fs::create_directory(path);
        if (kind == "fifo") {
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
      });
      EXPECT_EQ(err(tool, args), tool == "tool_preview_edit" ? not_a_file_text : not_a_file_target);
      EXPECT_TRUE(swap.ran());
      EXPECT_EQ(fs::symlink_status(path).type(), type);
    }
  }
  EXPECT_EQ(get("target.txt"), "x = 1\n");
}

// vexlo-driver with a project open (started under `runner`, made from the
// project's folder, when one is given), whose calls must each answer within
// the bound, or the test fails and the driver is killed with it.
class DriverTools : public ::testing::Test {
 protected:
  using Runner = std::function<std::vector<std::string>(const fs::path& project)>;
  static constexpr auto bound = 60s;

  explicit DriverTools(const Runner& runner = {})
      : driver_(test::xdg_env(dir_), {}, runner ? runner(dir_ / "project") : std::vector<std::string>{}) {
    fs::create_directories(dir_ / "project");
    driver_.send({{"id", 1}, {"cmd", "project_open"}, {"args", {{"path", (dir_ / "project").string()}}}});
    const auto opened = driver_.read_reply(1);
    if (opened && (*opened)["ok"] == true) key_ = (*opened)["value"]["key"];
  }

  fs::path file(const std::string& name) const { return dir_ / "project" / name; }

  // One call; its reply, or null when none came within the bound.
  json call(const std::string& cmd, json args) {
    args["project"] = key_;
    const auto start = std::chrono::steady_clock::now();
    driver_.send({{"id", next_}, {"cmd", cmd}, {"args", args}});
    const auto reply = driver_.read_reply(next_++, nullptr, bound);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, bound) << cmd << " " << args["path"];
    EXPECT_TRUE(reply.has_value()) << cmd << " " << args["path"] << ": no answer within the bound";
    return reply ? *reply : json(nullptr);
  }
  json ok(const std::string& cmd, json args) {
    json reply = call(cmd, std::move(args));
    EXPECT_EQ(reply["ok"], true) << reply;
    return reply["ok"] == true && reply["value"].is_object() ? reply["value"] : json::object();
  }
  std::string refusal(const std::string& cmd, json args) {
    const json reply = call(cmd, std::move(args));
    if (!reply.is_object()) return "(no answer)";
    EXPECT_EQ(reply["ok"], false) << reply;
    return reply["value"].is_string() ? reply["value"].get<std::string>() : reply.dump();
  }

  test::TempDir dir_;
  test::DriverProcess driver_;
  std::string key_;
  std::int64_t next_ = 10;
};

// Files of 100 GiB (sparse: they cost nothing to make). A preview or a
// change that read such a file would take minutes.
class HugeFiles : public DriverTools {
 protected:
  static constexpr std::uint64_t huge_bytes = 100ull << 30;

  void make_huge(const std::string& name) const {
    test::write_file(file(name), "");
    fs::resize_file(file(name), huge_bytes);
  }
};

TEST_F(HugeFiles, PreviewsWritesAndEditsNeverReadThem) {
  ASSERT_FALSE(key_.empty());
  const std::string too_large = "Dosya çok büyük (107374182400 bayt, sınır 10485760 bayt).";
  for (const char* name : {"kept.bin", "touched.bin", "edited.bin"}) make_huge(name);

  // Previewed and left alone: the write held to the preview replaces it.
  const json args = {{"path", "kept.bin"}, {"content", "small now\n"}};
  json preview = ok("tool_preview_write", args);
  EXPECT_EQ(preview["oldIsBinary"], true);
  EXPECT_EQ(preview["oldContent"], nullptr);
  EXPECT_EQ(ok("tool_write_file", held_to(args, preview))["previous"],
            (json{{"kind", "tooLarge"}, {"bytes", huge_bytes}}));
  // (Its size first: a file left at 100 GiB is never read here either.)
  ASSERT_EQ(fs::file_size(file("kept.bin")), 10u);
  EXPECT_EQ(test::read_file(file("kept.bin")), "small now\n");

  // Changed in place at the same size with its modification time set back:
  // the change time still tells.
  const json touched_args = {{"path", "touched.bin"}, {"content", "x"}};
  json touched = ok("tool_preview_write", touched_args);
  struct stat before {};
  ASSERT_EQ(::stat(file("touched.bin").c_str(), &before), 0);
  for (int i = 0; i < 2000; ++i) {
    const int fd = ::open(file("touched.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "!", 1, static_cast<off_t>(huge_bytes / 2)), 1);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    struct stat after {};
    ASSERT_EQ(::stat(file("touched.bin").c_str(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
    std::this_thread::sleep_for(1ms);  // the change fell within the clock tick of the preview
  }
  EXPECT_EQ(refusal("tool_write_file", held_to(touched_args, touched)), changed_since_preview_message);
  EXPECT_EQ(fs::file_size(file("touched.bin")), huge_bytes);

  // The edit and its preview refuse it by its size alone, held to a token
  // of it or not.
  const json edit_args = {{"path", "edited.bin"}, {"oldString", "a"}, {"newString", "b"}};
  EXPECT_EQ(refusal("tool_preview_edit", edit_args), too_large);
  EXPECT_EQ(refusal("tool_edit_file", edit_args), too_large);
  json stamp = ok("tool_preview_write", {{"path", "edited.bin"}, {"content", "x"}});
  EXPECT_EQ(refusal("tool_edit_file", held_to(edit_args, stamp)), too_large);
  EXPECT_EQ(fs::file_size(file("edited.bin")), huge_bytes);
}

TEST_F(HugeFiles, ASmallPreviewedFileGrownToThemIsRefusedUnread) {
  ASSERT_FALSE(key_.empty());
  const json write = {{"path", "w.txt"}, {"content", "two\n"}};
  const json edit = {{"path", "e.txt"}, {"oldString", "one"}, {"newString", "two"}};
  test::write_file(file("w.txt"), "one\n");
  test::write_file(file("e.txt"), "one\n");
  json write_preview = ok("tool_preview_write", write);
  json edit_preview = ok("tool_preview_edit", edit);
  fs::resize_file(file("w.txt"), huge_bytes);
  fs::resize_file(file("e.txt"), huge_bytes);
  EXPECT_EQ(refusal("tool_write_file", held_to(write, write_preview)), changed_since_preview_message);
  EXPECT_EQ(refusal("tool_edit_file", held_to(edit, edit_preview)), changed_since_preview_message);
  EXPECT_EQ(fs::file_size(file("w.txt")), huge_bytes);
  EXPECT_EQ(fs::file_size(file("e.txt")), huge_bytes);
}

// The driver run as an ordinary user (nobody, 65534), who owns its folders,
// the project's included: the permission checks then bind it, as they never
// bind root.
class AsAnOrdinaryUser : public DriverTools {
 protected:
  static constexpr uid_t nobody = 65534;

  AsAnOrdinaryUser()
      : DriverTools([](const fs::path& project) {
          fs::create_directories(project);
          for (const fs::path& folder : {project.parent_path(), project}) {
            if (::chown(folder.c_str(), nobody, nobody) != 0) ADD_FAILURE() << folder << ": " << std::strerror(errno);
          }
          return std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }) {}
};

// A read-only file (0444) of the user's own, in a folder the user may
// write: an approved write or edit is refused, as the system refuses to
// open the file for writing, and the file stays as it was.
TEST_F(AsAnOrdinaryUser, AFileItMayNotWriteIsNeverReplaced) {
  ASSERT_FALSE(key_.empty());
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edit" : "write");
    const std::string name = edit ? "edited.txt" : "written.txt";
    test::write_file(file(name), "x = 1\n");
    ASSERT_EQ(::chown(file(name).c_str(), nobody, nobody), 0);
    fs::permissions(file(name), fs::perms(0444));
    const json args = edit ? json{{"path", name}, {"oldString", "x = 1"}, {"newString", "x = 2"}}
                           : json{{"path", name}, {"content", "new\n"}};
    const json preview = ok(edit ? "tool_preview_edit" : "tool_preview_write", args);
    EXPECT_EQ(refusal(edit ? "tool_edit_file" : "tool_write_file", held_to(args, preview)),
              "Yazılamadı: " + os_error_text(EACCES));
    EXPECT_EQ(test::read_file(file(name)), "x = 1\n");
    EXPECT_EQ(fs::status(file(name)).permissions(), fs::perms(0444));
  }
}

// The words of a shell in a mount namespace of its own with the tracing
// file system mounted at its "$1", which then runs `then` ($2... are the
// rest of `args`).
std::vector<std::string> with_tracing(const std::string& then, const std::vector<std::string>& args) {
  std::vector<std::string> words{"unshare",
                                 "--mount",
                                 "--propagation",
                                 "private",
                                 "sh",
                                 "-c",
                                 R"(mkdir -p "$1" && mount -t tracefs nodev "$1")" + then,
                                 "sh"};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Runs `words` to their end; whether they succeeded.
bool run_words(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A regular file of the system's own whose reads wait for data that may
// never come, as /proc/kmsg's do: the pipe of a tracing instance of the
// test's own that nothing ever writes to, on the tracing file system
// mounted in the project for the driver alone.
class FilesThatWouldWait : public DriverTools {
 protected:
  FilesThatWouldWait()
      : DriverTools([](const fs::path& project) {
          return with_tracing(R"( && mkdir "$1/instances/$2" && exec "$3")", {(project / "t").string(), instance()});
        }) {}

  ~FilesThatWouldWait() override {
    driver_.close_input();
    if (!driver_.wait_exit(5s)) {
      driver_.signal(SIGKILL);
      driver_.wait_exit();
    }
    // The instance is the system's: it goes once no file of it is open.
    run_words(with_tracing(R"( && rmdir "$1/instances/$2")", {(dir_ / "tracing").string(), instance()}));
  }

  static std::string instance() { return "vexlo-test-" + std::to_string(::getpid()); }
  static std::string pipe() { return "t/instances/" + instance() + "/trace_pipe"; }
  // Whether this system lets a tracing file system be mounted at all.
  bool tracing_mounts() const { return run_words(with_tracing("", {(dir_ / "probe").string()})); }
};

TEST_F(FilesThatWouldWait, AreNeitherPreviewedNorReadByWaiting) {
  if (key_.empty() && !tracing_mounts()) GTEST_SKIP() << "no tracing file system can be mounted here";
  ASSERT_FALSE(key_.empty());
  const std::string would_wait = "Okunamadı: " + os_error_text(EAGAIN);
  EXPECT_EQ(refusal("tool_preview_write", {{"path", pipe()}, {"content", "x"}}), would_wait);
  EXPECT_EQ(refusal("tool_preview_edit", {{"path", pipe()}, {"oldString", "a"}, {"newString", "b"}}), would_wait);
  EXPECT_EQ(refusal("tool_write_file", {{"path", pipe()}, {"content", "x"}}), would_wait);
  EXPECT_EQ(refusal("tool_read_file", {{"path", pipe()}}), would_wait);
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// A content token whose size was made up never decides how much is read into
// memory: a sparse file of 512 MiB, checked by a process that may map no more
// than a quarter of a GiB besides what it maps already, is hashed a piece at
// a time and told apart; the checking process grows by no more than 128 MiB.
TEST(ContentTokens, AMadeUpSizeIsCheckedAPieceAtATime) {
  char folder[] = "/tmp/vexlo-token-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/sparse";
  constexpr off_t size = off_t{1} << 29;
  const int made = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(made, 0);
  ASSERT_EQ(ftruncate(made, size), 0);
  close(made);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory needs more address space than this
    // What the process maps already, and a quarter of a GiB more.
    long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
      if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
      fclose(statm);
    }
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 28);
    const rlimit memory{cap, cap};
    setrlimit(RLIMIT_AS, &memory);
#endif
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool same = holds_content(to_text(static_cast<long long>(size)) + ":" + std::string(64, '0'))(fd);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grown_kib = after.ru_maxrss - before.ru_maxrss;
    _exit(same ? 1 : grown_kib > (128L << 10) ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  unlink(file.c_str());
  rmdir(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vexlo
