#include "workspace/preview_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "base/text.h"
#include "support/driver_process.h"
#include "support/failing_opens.h"
#include "tool_fixture.h"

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
              fill(moved_since_preview_message, {"lossy/\uFFFD/x.txt", "lossy/\uFFFD/x.txt"}));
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

// vexlo-driver with a project open, for files of 100 GiB (sparse: they cost
// nothing to make). A preview or a change that read such a file would take
// minutes; each call must answer within the bound, or the test fails and the
// driver is killed with it.
class HugeFiles : public ::testing::Test {
 protected:
  static constexpr std::uint64_t huge_bytes = 100ull << 30;
  static constexpr auto bound = 10s;

  HugeFiles() : driver_(test::xdg_env(dir_)) {
    fs::create_directories(dir_ / "project");
    driver_.send({{"id", 1}, {"cmd", "project_open"}, {"args", {{"path", (dir_ / "project").string()}}}});
    const auto opened = driver_.read_reply(1);
    if (opened && (*opened)["ok"] == true) key_ = (*opened)["value"]["key"];
  }

  fs::path file(const std::string& name) const { return dir_ / "project" / name; }
  void make_huge(const std::string& name) const {
    test::write_file(file(name), "");
    fs::resize_file(file(name), huge_bytes);
  }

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

}  // namespace
}  // namespace vexlo
