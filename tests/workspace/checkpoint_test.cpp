#include "workspace/checkpoint.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/base64.h"
#include "base/hash.h"
#include "base/text.h"
#include "platform/fs_at.h"
#include "support/birthless_files.h"
#include "support/frozen.h"
#include "support/write_steps.h"
#include "tool_fixture.h"
#include "workspace/checkpoint.h"
#include "workspace/edit_tools.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::ToolTest;

// The undo of one change as the page sends it: held to everything the
// change answered.
json undo_args(const json& change) {
  json args{{"path", change["path"]}, {"snapshot", change["previous"]}, {"expectPath", change["path"]}};
  for (const char* member : {"fileId", "folderId", "newHash"}) {
    if (change.contains(member)) args[member] = change[member];
  }
  return args;
}

class CheckpointRestore : public ToolTest {
 protected:
  // What a restore that wrote `relative` back answers: the id of the file now there.
  json written_back(const std::string& relative) {
    const std::string bytes = get(relative);
    return json{{"fileId", file_id(relative)},
                {"folderId", folder_id(relative)},
                {"newHash", std::to_string(bytes.size()) + ":" + sha256_hex(bytes)}};
  }
};

// A change stored without its ids or token (a chat kept from before they
// were answered) gives the content it left: the undo of a file it created
// removes only a file holding that content, so a file the user saved at its
// place since stays, and an edit is written back only over it.
TEST_F(CheckpointRestore, AChangeKeptWithoutItsIdsIsUndoneOnlyOverTheContentItLeft) {
  for (const bool created : {true, false}) {
    SCOPED_TRACE(created ? "created" : "edited");
    const std::string name = created ? "new.txt" : "old.txt";
    if (!created) put(name, "before\n");
    const json change = ok("tool_write_file", {{"path", name}, {"content", "turn\n"}});
    json args{{"path", change["path"]}, {"snapshot", change["previous"]}, {"leftContent", "turn\n"}};
    put(name, "the user's own\n");
    // An edit's refusal says the file changed since, which the page names to the user.
    EXPECT_EQ(err("checkpoint_restore", args),
              fill(created ? restore_replaced_message : restore_changed_message, {name}));
    EXPECT_EQ(get(name), "the user's own\n");
    put(name, "turn\n");
    EXPECT_TRUE(call("checkpoint_restore", args)["ok"]);
    if (created) {
      EXPECT_FALSE(fs::exists(file(name)));
    } else {
      EXPECT_EQ(get(name), "before\n");
    }
  }
}

// An edit keeps a file's byte order mark, and answers (and the page keeps)
// the text after it: an older chat's undo of it, by that text alone, finds
// the file as the edit left it, mark and all. A file that had no mark before
// is held to the text alone.
TEST_F(CheckpointRestore, AnEditKeptWithoutItsIdsIsUndoneOverTheMarkItKept) {
  const std::string mark = "\xEF\xBB\xBF";
  put("marked.txt", mark + "before\n");
  const json change = ok("tool_edit_file", {{"path", "marked.txt"}, {"oldString", "before"}, {"newString", "turn"}});
  ASSERT_EQ(change["newContent"], "turn\n");
  ASSERT_EQ(get("marked.txt"), mark + "turn\n");
  const json args{{"path", change["path"]}, {"snapshot", change["previous"]}, {"leftContent", change["newContent"]}};
  const json restored = ok("checkpoint_restore", args);
  EXPECT_EQ(restored, written_back("marked.txt"));
  EXPECT_EQ(get("marked.txt"), mark + "before\n");

  put("plain.txt", "before\n");
  const json plain = ok("tool_edit_file", {{"path", "plain.txt"}, {"oldString", "before"}, {"newString", "turn"}});
  put("plain.txt", mark + "turn\n");
  EXPECT_EQ(err("checkpoint_restore",
                {{"path", plain["path"]}, {"snapshot", plain["previous"]}, {"leftContent", plain["newContent"]}}),
            fill(restore_changed_message, {"plain.txt"}));
  EXPECT_EQ(get("plain.txt"), mark + "turn\n");
}

TEST_F(CheckpointRestore, NoSnapshotRemovesTheFile) {
  EXPECT_EQ(ok("checkpoint_restore", {{"path", "never.txt"}, {"snapshot", nullptr}}), nullptr);
  EXPECT_EQ(ok("checkpoint_restore", {{"path", "no/such/dir/never.txt"}}), nullptr);
  EXPECT_FALSE(fs::exists(file("never.txt")));
  EXPECT_FALSE(fs::exists(file("no")));

  ok("tool_write_file", {{"path", "made/by/write.txt"}, {"content", "x"}});
  EXPECT_EQ(ok("checkpoint_restore", {{"path", "made/by/write.txt"}, {"snapshot", nullptr}}), nullptr);
  EXPECT_FALSE(fs::exists(file("made/by/write.txt")));
  EXPECT_TRUE(fs::is_directory(file("made/by")));  // folders stay

  fs::create_directories(file("dir"));
  EXPECT_EQ(err("checkpoint_restore", {{"path", "dir"}, {"snapshot", nullptr}}),
            "\"dir\" bir klasör; dosya yolu bekleniyordu.");
  EXPECT_TRUE(fs::is_directory(file("dir")));
}

TEST_F(CheckpointRestore, WritesTextAndBinaryBack) {
  struct Case {
    json snapshot;
    std::string bytes;
  };
  const Case cases[] = {
      {{{"kind", "text"}, {"content", "\uFEFFbom"}},
       "\xEF\xBB\xBF"
       "bom"},
      {{{"kind", "text"}, {"content", ""}}, ""},
      {{{"kind", "binary"}, {"base64", "QQ=="}}, "A"},
      {{{"kind", "binary"}, {"base64", ""}}, ""},
      {{{"kind", "binary"}, {"base64", base64_encode(std::string("\0\xFF\x01", 3))}, {"extra", 1}},
       std::string("\0\xFF\x01", 3)},
  };
  for (const Case& c : cases) {
    put("f.bin", "current content");
    const json answer = ok("checkpoint_restore", {{"path", "f.bin"}, {"snapshot", c.snapshot}});
    EXPECT_EQ(answer, written_back("f.bin"));
    EXPECT_EQ(get("f.bin"), c.bytes) << c.snapshot;
    fs::remove_all(file("gone"));
    const json again = ok("checkpoint_restore", {{"path", "gone/again/f.bin"}, {"snapshot", c.snapshot}});
    EXPECT_EQ(again, written_back("gone/again/f.bin"));
    EXPECT_EQ(get("gone/again/f.bin"), c.bytes);
  }
}

TEST_F(CheckpointRestore, RefusalsTouchNothing) {
  put("f.txt", "current");
  const std::pair<json, std::string> cases[] = {
      {{{"kind", "binary"}, {"base64", "QQ"}}, "Bozuk kontrol noktası verisi."},
      {{{"kind", "binary"}, {"base64", "QQ==\n"}}, "Bozuk kontrol noktası verisi."},
      {{{"kind", "binary"}, {"base64", "QR=="}}, "Bozuk kontrol noktası verisi."},
      {{{"kind", "tooLarge"}, {"bytes", 9'000'000}}, "Dosya kontrol noktası için çok büyüktü; geri alınamıyor."},
  };
  for (const auto& [snapshot, message] : cases) {
    EXPECT_EQ(err("checkpoint_restore", {{"path", "f.txt"}, {"snapshot", snapshot}}), message);
    EXPECT_EQ(get("f.txt"), "current");
  }
  EXPECT_EQ(err("checkpoint_restore", {{"path", "new/f.txt"}, {"snapshot", {{"kind", "binary"}, {"base64", "Q"}}}}),
            "Bozuk kontrol noktası verisi.");
  EXPECT_FALSE(fs::exists(file("new")));
}

TEST_F(CheckpointRestore, MalformedSnapshotsAreArgumentErrors) {
  put("f.txt", "current");
  const std::string prefix = "invalid args `snapshot` for command `checkpoint_restore`: ";
  const std::pair<json, std::string> cases[] = {
      {{{"kind", "Text"}, {"content", "x"}}, "unknown variant `Text`, expected one of `text`, `binary`, `tooLarge`"},
      {{{"content", "x"}}, "missing field `kind`"},
      {{{"kind", 1}}, "invalid type: integer `1`, expected a string"},
      {{{"kind", "text"}}, "missing field `content`"},
      {{{"kind", "binary"}, {"base64", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"kind", "tooLarge"}, {"bytes", -1}}, "invalid value: integer `-1`, expected u64"},
      {{{"kind", "tooLarge"}, {"bytes", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
      {"text", "invalid type: string, expected internally tagged enum Snapshot"},
  };
  for (const auto& [snapshot, problem] : cases) {
    EXPECT_EQ(err("checkpoint_restore", {{"path", "f.txt"}, {"snapshot", snapshot}}), prefix + problem) << snapshot;
  }
  EXPECT_EQ(get("f.txt"), "current");
}

TEST_F(CheckpointRestore, ASeriesOfChangesRestoresByteForByte) {
  const std::string binary = std::string("\x89PNG\0\x01\x02", 7) + std::string(10'000, '\xAB');
  const std::string large = std::string(max_snapshot_bytes + 10, 'L');
  put("text.md", "# title\n\nbody\n");
  put("data.bin", binary);
  put("large.log", large);

  // Writes and edits, each keeping the snapshot it answers.
  std::vector<std::pair<std::string, json>> undo;
  const auto keep = [&](const json& result) {
    undo.emplace_back(result["path"].get<std::string>(), result["previous"]);
  };
  keep(ok("tool_edit_file", {{"path", "text.md"}, {"oldString", "body"}, {"newString", "new body"}}));
  keep(ok("tool_write_file", {{"path", "text.md"}, {"content", "replaced"}}));
  keep(ok("tool_write_file", {{"path", "data.bin"}, {"content", "now text"}}));
  keep(ok("tool_write_file", {{"path", "fresh/new.txt"}, {"content", "did not exist"}}));
  keep(ok("tool_edit_file", {{"path", "fresh/new.txt"}, {"oldString", "did not"}, {"newString", "does"}}));
  keep(ok("tool_write_file", {{"path", "large.log"}, {"content", "small now"}}));

  // Restored newest first, as a rewind does.
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    const json reply = call("checkpoint_restore", {{"path", it->first}, {"snapshot", it->second}});
    if (it->second.is_object() && it->second["kind"] == "tooLarge") {
      EXPECT_EQ(test::err_value(reply), "Dosya kontrol noktası için çok büyüktü; geri alınamıyor.");
    } else {
      EXPECT_EQ(test::ok_value(reply), it->second.is_null() ? json(nullptr) : written_back(it->first));
    }
  }
  EXPECT_EQ(get("text.md"), "# title\n\nbody\n");
  EXPECT_EQ(get("data.bin"), binary);
  EXPECT_FALSE(fs::exists(file("fresh/new.txt")));
  EXPECT_EQ(get("large.log"), "small now");  // a too-large file cannot be restored
}

// Marks a file immutable (chattr +i) for the life of the object, where the
// system allows it: neither root nor anyone else may then replace or remove it.
class Immutable {
 public:
  explicit Immutable(fs::path path) : path_(std::move(path)) {
    set_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() {
    if (set_) (void)std::system(("chattr -i '" + path_.string() + "'").c_str());
  }
  bool set() const { return set_; }

 private:
  fs::path path_;
  bool set_ = false;
};

TEST_F(CheckpointRestore, FailuresToWriteOrRemoveLeaveTheFile) {
  put("locked.txt", "locked");
  const Immutable lock(file("locked.txt"));
  if (!lock.set()) GTEST_SKIP() << "chattr +i is not available here";
  EXPECT_EQ(err("checkpoint_restore", {{"path", "locked.txt"}, {"snapshot", nullptr}}),
            "Silinemedi: Operation not permitted (os error 1)");
  EXPECT_EQ(err("checkpoint_restore", {{"path", "locked.txt"}, {"snapshot", {{"kind", "text"}, {"content", "x"}}}}),
            "Yazılamadı: Operation not permitted (os error 1)");
  EXPECT_EQ(err("tool_edit_file", {{"path", "locked.txt"}, {"oldString", "locked"}, {"newString", "open"}}),
            "Yazılamadı: Operation not permitted (os error 1)");
  EXPECT_EQ(get("locked.txt"), "locked");
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root_)) entries += e.exists() ? 1u : 0u;
  EXPECT_EQ(entries, 1u);  // no temporary file is left behind
}

TEST_F(CheckpointRestore, NeverWritesThroughALinkOrAHardLink) {
  test::TempDir outside;
  test::write_file(outside / "shared.txt", "shared");
  fs::create_hard_link(outside / "shared.txt", file("hard.txt"));
  ok("checkpoint_restore", {{"path", "hard.txt"}, {"snapshot", {{"kind", "text"}, {"content", "restored"}}}});
  EXPECT_EQ(get("hard.txt"), "restored");
  EXPECT_EQ(test::read_file(outside / "shared.txt"), "shared");

  fs::create_symlink(outside / "shared.txt", file("soft.txt"));
  EXPECT_EQ(err("checkpoint_restore", {{"path", "soft.txt"}, {"snapshot", nullptr}}),
            "Erişim reddedildi: \"soft.txt\" proje klasörünün dışını gösteriyor.");
  EXPECT_TRUE(fs::exists(outside / "shared.txt"));
}

TEST_F(CheckpointRestore, NeverPutsAFileInPlaceOfAFifoOrADevice) {
  std::vector<std::string> names = {"pipe"};
  ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
  if (::mknod(file("device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) names.push_back("device");
  for (const std::string& name : names) {
    for (const json& snapshot :
         {json{{"kind", "text"}, {"content", "x"}}, json{{"kind", "binary"}, {"base64", "QQ=="}}}) {
      EXPECT_EQ(err("checkpoint_restore", {{"path", name}, {"snapshot", snapshot}}), "Hedef bir dosya değil.") << name;
    }
    // Without a snapshot only a regular file is removed.
    EXPECT_EQ(ok("checkpoint_restore", {{"path", name}, {"snapshot", nullptr}}), nullptr);
    const auto type = fs::symlink_status(file(name)).type();
    EXPECT_TRUE(type == fs::file_type::fifo || type == fs::file_type::character) << name;
  }
}

// Runs `change` in a second process, as a command, a checkout or another
// program changes the project while a turn's undo waits.
void from_another_process(const std::function<bool()>& change) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(change() ? 0 : 1);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Puts a link to `target` in place of `path`, a file or a folder.
void link_in_place(const fs::path& path, const fs::path& target) {
  from_another_process([&] {
    const fs::path moved = path.string() + ".moved";
    return ::rename(path.c_str(), moved.c_str()) == 0 && ::symlink(target.c_str(), path.c_str()) == 0;
  });
}

// A turn creates src/new.txt, edits src/old.txt and writes src/keep.txt, as
// the page records them. Before the undo another process puts a link to
// another project file in place of a file the turn wrote, then of its
// folder: that file's undo is refused naming it and the other file stays as
// it is; the rest is restored.
TEST_F(CheckpointRestore, AnUndoActsOnlyOnTheFileItsChangeWrote) {
  const std::string ci_files[] = {"ci/important.txt", "ci/new.txt", "ci/old.txt"};
  struct Case {
    std::string name;
    std::function<void()> change;
    std::vector<std::string> refused;  // with the place the path leads to now
    std::vector<std::string> now;
  };
  const Case cases[] = {
      {"the new file",
       [&] { link_in_place(file("src/new.txt"), "../ci/important.txt"); },
       {"src/new.txt"},
       {"ci/important.txt"}},
      {"the edited file",
       [&] { link_in_place(file("src/old.txt"), "../ci/old.txt"); },
       {"src/old.txt"},
       {"ci/old.txt"}},
      {"their folder",
       [&] { link_in_place(file("src"), "ci"); },
       {"src/new.txt", "src/old.txt", "src/keep.txt"},
       {"ci/new.txt", "ci/old.txt", "ci/keep.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The project's folder stays the one opened: only what it holds goes.
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    for (const auto& name : ci_files) put(name, name + " of the user\n");
    put("src/old.txt", "old\n");
    put("src/keep.txt", "keep\n");
    // What the page keeps of each change, in the order made.
    std::vector<json> changes;
    for (const json& made : {ok("tool_write_file", {{"path", "src/new.txt"}, {"content", "new\n"}}),
                             ok("tool_edit_file", {{"path", "src/old.txt"}, {"oldString", "old"}, {"newString", "x"}}),
                             ok("tool_write_file", {{"path", "src/keep.txt"}, {"content", "changed\n"}})}) {
      changes.push_back(made);
    }
    c.change();
    std::vector<std::string> refused;
    for (const json& change : changes) {
      const std::string path = change["path"];
      const json reply =
          call("checkpoint_restore",
               {{"path", path}, {"snapshot", change["previous"]}, {"expectPath", path}, {"fileId", change["fileId"]}});
      if (reply["ok"] == true) continue;
      const auto at = std::find(c.refused.begin(), c.refused.end(), path);
      ASSERT_NE(at, c.refused.end()) << path << ": " << reply.dump();
      EXPECT_EQ(test::err_value(reply),
                fill(restore_moved_message, {path, c.now[static_cast<std::size_t>(at - c.refused.begin())]}));
      refused.push_back(path);
    }
    EXPECT_EQ(refused, c.refused);
    for (const auto& name : ci_files) EXPECT_EQ(get(name), name + " of the user\n");
    EXPECT_FALSE(fs::exists(file("ci/keep.txt")));
    if (c.refused.size() == 1) {
      // The rest came back.
      EXPECT_EQ(get("src/keep.txt"), "keep\n");
      if (c.refused.front() == "src/old.txt") {
        EXPECT_FALSE(fs::exists(file("src/new.txt")));
      } else {
        EXPECT_EQ(get("src/old.txt"), "old\n");
      }
    }
  }
}

// A turn edits src/old.txt and creates src/new.txt. Before the undo another
// folder is put at src's name without a link (another project folder renamed
// there, a new one made): the edit's undo is refused naming the file, and
// what that folder holds stays as it is, as does the turn's own folder
// wherever it went. Its own folder moved away and back is restored into.
TEST_F(CheckpointRestore, AnUndoWritesBackOnlyIntoTheFolderItsChangeWrote) {
  const auto rename_from_another_process = [](const fs::path& from, const fs::path& to) {
    from_another_process([&] { return ::rename(from.c_str(), to.c_str()) == 0; });
  };
  struct Case {
    std::string name;
    std::function<void()> change;
    bool refused;
  };
  const Case cases[] = {
      {"another project folder renamed to its name",
       [&] {
         rename_from_another_process(file("src"), file("src.turn"));
         rename_from_another_process(file("ci"), file("src"));
       },
       true},
      {"a new folder made at its name",
       [&] {
         rename_from_another_process(file("src"), file("src.turn"));
         put("src/old.txt", "src/old.txt of the user\n");
       },
       true},
      {"its own folder moved away and back",
       [&] {
         rename_from_another_process(file("src"), file("src.turn"));
         rename_from_another_process(file("src.turn"), file("src"));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    put("ci/old.txt", "ci/old.txt of the user\n");
    put("src/old.txt", "old\n");
    const json edited = ok("tool_edit_file", {{"path", "src/old.txt"}, {"oldString", "old"}, {"newString", "x"}});
    c.change();
    const std::string before_undo = get("src/old.txt");
    const json reply = call("checkpoint_restore", {{"path", "src/old.txt"},
                                                   {"snapshot", edited["previous"]},
                                                   {"expectPath", edited["path"]},
                                                   {"fileId", edited["fileId"]},
                                                   {"folderId", edited["folderId"]}});
    if (!c.refused) {
      EXPECT_EQ(test::ok_value(reply), written_back("src/old.txt"));
      EXPECT_EQ(get("src/old.txt"), "old\n");
      continue;
    }
    EXPECT_EQ(test::err_value(reply), fill(restore_folder_replaced_message, {"src/old.txt"}));
    EXPECT_EQ(get("src/old.txt"), before_undo);
    EXPECT_EQ(get("src.turn/old.txt"), "x\n");
  }
}

// A file the turn created is removed by its undo only while it is that file,
// not another file put at its name (saved over it by a rename, a hard link
// of another file).
TEST_F(CheckpointRestore, AnUndoRemovesOnlyTheFileItsChangeCreated) {
  const auto created = [&] { return ok("tool_write_file", {{"path", "made.txt"}, {"content", "made\n"}}); };
  const auto undo = [&](const json& change) {
    return call(
        "checkpoint_restore",
        {{"path", "made.txt"}, {"snapshot", nullptr}, {"expectPath", "made.txt"}, {"fileId", change["fileId"]}});
  };
  const std::string refused = fill(restore_replaced_message, {"made.txt"});

  json change = created();
  from_another_process([&] {
    return std::system(("printf 'saved\\n' > '" + file("saved.tmp").string() + "' && mv '" +
                        file("saved.tmp").string() + "' '" + file("made.txt").string() + "'")
                           .c_str()) == 0;
  });
  EXPECT_EQ(test::err_value(undo(change)), refused);
  EXPECT_EQ(get("made.txt"), "saved\n");

  put("user.txt", "the user's\n");
  fs::remove(file("made.txt"));
  change = created();
  fs::remove(file("made.txt"));
  fs::create_hard_link(file("user.txt"), file("made.txt"));
  EXPECT_EQ(test::err_value(undo(change)), refused);
  EXPECT_EQ(get("user.txt"), "the user's\n");
  EXPECT_TRUE(fs::exists(file("made.txt")));

  // Its own file goes, edited in place since or not; nothing there is no fault.
  fs::remove(file("made.txt"));
  change = created();
  put("made.txt", "edited in place\n");
  EXPECT_EQ(ok("checkpoint_restore",
               {{"path", "made.txt"}, {"snapshot", nullptr}, {"expectPath", "made.txt"}, {"fileId", change["fileId"]}}),
            nullptr);
  EXPECT_FALSE(fs::exists(file("made.txt")));
  EXPECT_EQ(test::ok_value(undo(change)), nullptr);
  EXPECT_EQ(fs::directory_iterator(root_)->path().filename(), "user.txt");  // no temporary name is left
}

// Where the change's answer gave the content it left, a file it created and
// the user edited in place since (the same file, its id unchanged) stays
// as the user left it, rewritten or grown; untouched, it goes.
// An undo whose answer never reached the page (which was reloaded while it
// ran) is asked for again by the next rewind: the file already back as it was
// is answered written back, with its ids, and is not named as changed since.
TEST_F(CheckpointRestore, AnUndoAskedAgainOnceDoneIsAnsweredDone) {
  put("src/a.txt", "before\n");
  for (const std::string name : {"src/a.txt", "src/new.txt"}) {
    SCOPED_TRACE(name);
    const json args = undo_args(ok("tool_write_file", {{"path", name}, {"content", "turn\n"}}));
    const json first = ok("checkpoint_restore", args);
    EXPECT_EQ(ok("checkpoint_restore", args), first);
    if (name == "src/a.txt") {
      EXPECT_EQ(first, written_back(name));
      EXPECT_EQ(get(name), "before\n");
    } else {
      EXPECT_FALSE(fs::exists(file(name)));
    }
  }
}

TEST_F(CheckpointRestore, AnUndoKeepsACreatedFileTheUserEditedSince) {
  const auto created = [&] {
    json change = ok("tool_write_file", {{"path", "made.txt"}, {"content", "made\n"}});
    change["path"] = "made.txt";
    change["previous"] = nullptr;
    return change;
  };
  for (const std::string edit : {"rewritten\n", "made\nand grown\n"}) {
    SCOPED_TRACE(edit);
    const json change = created();
    ASSERT_TRUE(platform::id_tells_apart(change["fileId"].get<std::string>()));
    put("made.txt", edit);
    EXPECT_EQ(err("checkpoint_restore", undo_args(change)), fill(restore_changed_message, {"made.txt"}));
    EXPECT_EQ(get("made.txt"), edit);
    fs::remove(file("made.txt"));
  }
  EXPECT_EQ(ok("checkpoint_restore", undo_args(created())), nullptr);
  EXPECT_FALSE(fs::exists(file("made.txt")));
}

// A refusal names the file as listings do: a direction mark in its name
// (which the write tool lets through) reaches the answer written out.
TEST_F(CheckpointRestore, ARefusalWritesOutDirectionMarksInTheName) {
  const std::string name = "e\u202egnp.txt";
  json change = ok("tool_write_file", {{"path", name}, {"content", "made\n"}});
  change["path"] = name;
  change["previous"] = nullptr;
  put(name, "the user's\n");
  EXPECT_EQ(err("checkpoint_restore", undo_args(change)), fill(restore_changed_message, {"e\\u202egnp.txt"}));
  EXPECT_EQ(get(name), "the user's\n");
}

// An undo of a created file takes what stands at its name out of the way
// before it looks at it again; when the user saved another file there just
// before, and yet another takes the name before it goes back, the refusal
// names where it was left.
TEST_F(CheckpointRestore, AnUndoNamesWhereItLeftAFileItCouldNotPutBack) {
  const json change = ok("tool_write_file", {{"path", "made.txt"}, {"content", "made\n"}});
  put("saved.tmp", "the user's\n");
  fs::path left;
  std::optional<test::BeforeWriteStep> going_back;
  const test::BeforeWriteStep step(test::WriteStep::rename, "made.txt", [&] {
    fs::rename(file("saved.tmp"), file("made.txt"));
    going_back.emplace(test::WriteStep::rename, ".vexlo-", [&] {
      for (const auto& entry : fs::directory_iterator(root_)) {
        if (entry.path().filename().string().starts_with(".made.txt.vexlo-")) left = entry.path();
      }
      put("made.txt", "newest\n");
    });
  });
  const json refused =
      err("checkpoint_restore",
          {{"path", "made.txt"}, {"snapshot", nullptr}, {"expectPath", "made.txt"}, {"fileId", change["fileId"]}});
  ASSERT_TRUE(step.ran());
  EXPECT_EQ(refused,
            fill(restore_replaced_message, {"made.txt"}) + fill(left_aside_message, {left.filename().string()}));
  EXPECT_EQ(get("made.txt"), "newest\n");
  EXPECT_EQ(test::read_file(left), "the user's\n");
}

// An ext4 file system made with 128-byte inodes (no room for a birth time),
// loop-mounted over `at` while it lives; `mounted` is false where this
// machine cannot make or mount one.
class SmallInodeExt4 {
 public:
  explicit SmallInodeExt4(const fs::path& at) : at_(at) {
    const fs::path image = at.string() + ".img";
    fs::create_directories(at);
    const std::string make = "truncate -s 16M '" + image.string() + "' && mkfs.ext4 -q -F -I 128 '" + image.string() +
                             "' >/dev/null 2>&1 && mount -o loop '" + image.string() + "' '" + at.string() +
                             "' 2>/dev/null";
    mounted_ = std::system(make.c_str()) == 0;
  }
  ~SmallInodeExt4() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallInodeExt4(const SmallInodeExt4&) = delete;
  SmallInodeExt4& operator=(const SmallInodeExt4&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Where the file system keeps no birth time, a turn creates d/a.txt; the
// user removes it and saves a file of their own there (which may get the
// freed inode), or edits it in place: the undo names the file as not
// restored and leaves the user's file. The turn's own file, untouched, goes.
// On ext4 with 128-byte inodes the generation number tells the files apart;
// where nothing does (the seam), the content the turn left.
TEST_F(CheckpointRestore, AnUndoNeverRemovesTheUsersFileWhereNoBirthTimeIsKept) {
  const auto undo = [&](const std::string& key, const json& change) {
    json args = undo_args(change);
    args["project"] = key;
    return app_.call("checkpoint_restore", args);
  };
  const auto check = [&](const std::string& key, const fs::path& root, bool by_content) {
    const auto write = [&](const std::string& content) {
      return test::ok_value(
          app_.call("tool_write_file", {{"project", key}, {"path", "d/a.txt"}, {"content", content}}));
    };
    const fs::path at = root / "d/a.txt";
    const std::string refused = fill(restore_replaced_message, {"d/a.txt"});
    // Saved anew, as many times as it takes the freed inode where it is given again.
    const json change = write("the turn's\n");
    // No birth time; a generation number only where the file system keeps one.
    const std::string id = change["fileId"];
    EXPECT_TRUE(by_content ? id.ends_with(":0:-") : id.find(":0:") != std::string::npos && !id.ends_with(":-")) << id;
    struct stat turns {};
    ASSERT_EQ(::stat(at.c_str(), &turns), 0);
    fs::remove(at);
    test::write_file(at, "the user's\n");
    struct stat users {};
    ASSERT_EQ(::stat(at.c_str(), &users), 0);
    EXPECT_EQ(test::err_value(undo(key, change)), refused) << "same inode: " << (users.st_ino == turns.st_ino);
    EXPECT_EQ(test::read_file(at), "the user's\n");
    if (by_content) {
      // Edited in place: the same inode, no birth time, no generation.
      fs::remove(at);
      const json edited = write("the turn's\n");
      test::write_file(at, "the user's edit\n");
      EXPECT_EQ(test::err_value(undo(key, edited)), refused);
      EXPECT_EQ(test::read_file(at), "the user's edit\n");
      // Without the content to tell by, nothing is removed.
      json blind = edited;
      blind.erase("newHash");
      test::write_file(at, "the turn's\n");
      EXPECT_EQ(test::err_value(undo(key, blind)), fill(restore_unproven_message, {"d/a.txt"}));
      EXPECT_TRUE(fs::exists(at));
    }
    fs::remove(at);
    const json own = write("the turn's\n");
    EXPECT_EQ(test::ok_value(undo(key, own)), nullptr);
    EXPECT_FALSE(fs::exists(at));
  };
  {
    SCOPED_TRACE("no birth time and no generation number");
    const test::FilesWithoutBirth seam;
    check(key_, root_, true);
  }
  const fs::path mount = app_.root() / "ext4";
  const SmallInodeExt4 ext4(mount);
  if (!ext4.mounted()) GTEST_SKIP() << "no loop-mounted ext4 here (needs root, mkfs.ext4 and loop devices)";
  SCOPED_TRACE("ext4 with 128-byte inodes");
  const std::string key = app_.managed().state->register_project(fs::canonical(mount)).key;
  check(key, fs::canonical(mount), false);
}

// An undo writes the snapshot back only over what the change left: a file
// the user edited since, saved anew, or removed since, is named as not
// restored and left as it is; one that still holds the change's content is
// restored, as is its own file saved again with that same content. Where the
// folder's id cannot tell it from a folder made at its place since, the
// content alone lets the undo write back. A change kept without its ids (an
// older chat), undone by the content it left alone, is held the same.
TEST_F(CheckpointRestore, AnUndoWritesBackOnlyOverWhatTheChangeLeft) {
  struct Case {
    std::string name;
    std::function<void()> since;
    bool restored;
  };
  const std::string moved = "src/a.txt moved";
  const Case cases[] = {
      {"untouched", [] {}, true},
      {"saved again with the same content", [&] { put("src/a.txt", "turn\n"); }, true},
      {"edited by the user", [&] { put("src/a.txt", "turn and the user's\n"); }, false},
      {"saved anew by another program",
       [&] {
         from_another_process([&] {
           return std::system(("printf 'theirs\\n' > '" + file("x.tmp").string() + "' && mv '" +
                               file("x.tmp").string() + "' '" + file("src/a.txt").string() + "'")
                                  .c_str()) == 0;
         });
       },
       false},
      {"removed", [&] { fs::remove(file("src/a.txt")); }, false},
      {"renamed away, the user's own saved at its name",
       [&] {
         fs::rename(file("src/a.txt"), file("src/a.kept"));
         put("src/a.txt", "the user's\n");
       },
       false},
      {moved,
       [&] {
         put("ci/a.txt", "turn\n");
         fs::rename(file("src/a.txt"), file("src/a.kept"));
         fs::create_symlink("../ci/a.txt", file("src/a.txt"));
       },
       false},
      {"its folder made anew with another file",
       [&] {
         fs::remove_all(file("src"));
         put("src/a.txt", "the user's\n");
       },
       false},
  };
  const auto kept_without_ids = [](const json& change) {
    return json{{"path", change["path"]},
                {"snapshot", change["previous"]},
                {"expectPath", change["path"]},
                {"leftContent", "turn\n"}};
  };
  for (const auto& [how, args_of] : {std::pair{"", &undo_args}, std::pair{", kept without ids", +kept_without_ids}}) {
    for (const bool birthless : {false, true}) {
      std::optional<test::FilesWithoutBirth> seam;
      if (birthless) seam.emplace();
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (birthless ? ", no birth time" : "") + how);
        for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
        put("src/a.txt", "before\n");
        const json change =
            ok("tool_edit_file", {{"path", "src/a.txt"}, {"oldString", "before"}, {"newString", "turn"}});
        c.since();
        const bool existed = fs::exists(file("src/a.txt"));
        const std::string now = existed ? get("src/a.txt") : "";
        const json reply = call("checkpoint_restore", args_of(change));
        if (c.restored) {
          EXPECT_EQ(test::ok_value(reply), written_back("src/a.txt"));
          EXPECT_EQ(get("src/a.txt"), "before\n");
          continue;
        }
        const std::string message = test::err_value(reply);
        EXPECT_TRUE(
            message == fill(restore_changed_message, {"src/a.txt"}) ||
            (c.name.starts_with("its folder") && message == fill(restore_folder_replaced_message, {"src/a.txt"})) ||
            (c.name == moved && message == fill(restore_moved_message, {"src/a.txt", "ci/a.txt"})))
            << message;
        EXPECT_EQ(fs::exists(file("src/a.txt")), existed);
        if (existed) {
          EXPECT_EQ(get("src/a.txt"), now);
        }
        if (fs::exists(file("src/a.kept"))) {
          EXPECT_EQ(get("src/a.kept"), "turn\n");
        }
        if (c.name == moved) {
          EXPECT_TRUE(fs::is_symlink(file("src/a.txt")));
          EXPECT_EQ(get("ci/a.txt"), "turn\n");
        }
      }
      if (args_of != &undo_args) continue;
      // Without the content, a folder that cannot be told apart is not written into.
      for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
      put("src/a.txt", "before\n");
      json change = ok("tool_edit_file", {{"path", "src/a.txt"}, {"oldString", "before"}, {"newString", "turn"}});
      change.erase("newHash");
      const json reply = call("checkpoint_restore", undo_args(change));
      if (birthless) {
        EXPECT_EQ(test::err_value(reply), fill(restore_unproven_message, {"src/a.txt"}));
        EXPECT_EQ(get("src/a.txt"), "turn\n");
      } else {
        EXPECT_EQ(get("src/a.txt"), "before\n");
      }
    }
  }
}

// The file changed in the instant between the undo's look and its write:
// the file found there goes back and the undo says so.
TEST_F(CheckpointRestore, AnUndoNeverWritesOverAChangeMadeAsItWrites) {
  put("a.txt", "before\n");
  const json change = ok("tool_edit_file", {{"path", "a.txt"}, {"oldString", "before"}, {"newString", "turn"}});
  const test::BeforeWriteStep step(test::WriteStep::sync, ".a.txt.vexlo-", [&] { put("a.txt", "turn+user\n"); });
  EXPECT_EQ(err("checkpoint_restore", undo_args(change)), fill(restore_changed_message, {"a.txt"}));
  ASSERT_TRUE(step.ran());
  EXPECT_EQ(get("a.txt"), "turn+user\n");
}

// The turn's file an undo writes back over is made immutable once out of its
// place and before it is removed: the content is back, and the answer names
// where the turn's file was left instead of leaving it hidden without a word.
TEST_F(CheckpointRestore, AnUndoNamesTheTurnsFileItCouldNotRemove) {
  put("a.txt", "before\n");
  const json change = ok("tool_edit_file", {{"path", "a.txt"}, {"oldString", "before"}, {"newString", "turn"}});
  std::unique_ptr<test::Frozen> frozen;
  fs::path left;
  const test::BeforeWriteStep step(test::WriteStep::remove, "a.txt", [&] {
    for (const auto& entry : fs::directory_iterator(root_)) {
      if (entry.path().filename().string().starts_with(".a.txt.vexlo-")) left = entry.path();
    }
    frozen = std::make_unique<test::Frozen>(left, test::Frozen::Kind::entry);
  });
  const json reply = ok("checkpoint_restore", undo_args(change));
  ASSERT_TRUE(step.ran());
  if (!frozen->ok()) GTEST_SKIP() << "the turn's file cannot be made unremovable here";
  EXPECT_EQ(get("a.txt"), "before\n");
  EXPECT_EQ(reply.value("leftover", ""), left.filename().string());
  EXPECT_EQ(test::read_file(left), "turn\n");
  frozen.reset();
  fs::remove(left);
}

// Twelve searches that do not end (on a file system that does not answer)
// hold every thread the file tools may take: one more is refused, and an
// undo is answered all the same.
TEST_F(CheckpointRestore, AnUndoIsAnsweredWhileTwelveSearchesRun) {
  put("held.txt", "x\n");
  put("a.txt", "before\n");
  const json change = ok("tool_edit_file", {{"path", "a.txt"}, {"oldString", "before"}, {"newString", "turn"}});
  test::HeldOpens held("held.txt");
  std::vector<std::int64_t> searches;
  for (int i = 0; i < 12; ++i) {
    searches.push_back(app_.send("tool_grep", {{"project", key_}, {"pattern", "x"}, {"path", "held.txt"}}));
  }
  while (held.waiting() < 12) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(err("tool_grep", {{"pattern", "x"}}),
            "Aynı anda çalışabilecek iş sayısına (12) ulaşıldı; biri bitince yeniden deneyin.");
  const json undone = ok("checkpoint_restore", undo_args(change));
  EXPECT_EQ(undone, written_back("a.txt"));
  EXPECT_EQ(get("a.txt"), "before\n");
  held.release();
  for (const auto id : searches) EXPECT_EQ(test::ok_value(app_.wait(id)), "held.txt:1: x\n[1 eşleşme, 1 dosya]\n");
}

}  // namespace
}  // namespace vexlo
