#include "store/sessions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/hash.h"
#include "base/os_error.h"
#include "config/app_config.h"
#include "platform/data_folder_lock.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/slow_peers.h"
#include "store/index_rebuild.h"
#include "store/json_file.h"
#include "store/session_commands.h"
#include "support/crafted_records.h"
#include "support/driver_process.h"
#include "support/failing_opens.h"
#include "support/file_events.h"
#include "support/frozen.h"
#include "support/held_folder.h"
#include "support/mcp_fixture.h"
#include "support/odd_files.h"
#include "support/own_mount_namespace.h"
#include "support/processes.h"
#include "support/test_env.h"
#include "support/write_steps.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::DriverProcess;
using test::err_value;
using test::Frozen;
using test::ok_value;
using test::read_file;
using test::TempDir;
using test::TestApp;
using test::write_file;
using test::xdg_env;

class Sessions : public ::testing::Test {
 protected:
  fs::path bucket_path(const std::string& bucket = "b1") const { return app.data_dir() / "sessions" / bucket; }
  json save(const std::string& id, const json& meta, const json& data, const std::string& bucket = "b1") {
    return app.call("session_save", {{"bucket", bucket}, {"id", id}, {"meta", meta}, {"data", data}});
  }
  json list(const std::string& bucket = "b1") { return ok_value(app.call("sessions_list", {{"bucket", bucket}})); }
  json index_file(const std::string& bucket = "b1") {
    return json::parse(read_file(bucket_path(bucket) / "index.json"));
  }

  TestApp app;
};

TEST_F(Sessions, ListIsNewestFirstAndKeepsFileOrderAmongEqualKeys) {
  write_file(bucket_path() / "index.json",
             R"([{"id":"a","updatedAt":5},{"id":"b"},{"id":"c","updatedAt":9},{"id":"d","updatedAt":5},)"
             R"("loose",{"id":"e","updatedAt":"99"},{"id":"f","updatedAt":-1},{"id":"g","updatedAt":5.5}])");
  json ids = json::array();
  for (const json& e : list()) ids.push_back(e.is_object() ? e["id"] : e);
  // Entries are answered as stored; no number counts as 0.
  EXPECT_EQ(ids, json::parse(R"(["c","g","a","d","b","loose","e","f"])"));
}

TEST_F(Sessions, IndexThatIsNoArrayListsAsEmpty) {
  for (const char* text : {R"({"x":1})", "null", "", "[1,", "\xff"}) {
    write_file(bucket_path() / "index.json", text);
    EXPECT_EQ(list(), json::array()) << text;
  }
  EXPECT_EQ(list("never-used"), json::array());
}

// An index that exists but cannot be read, once (out of descriptors, a disk
// error, no right to it, no memory), fails every call that reads it, naming
// it, and nothing is written: the list is whole once reads work again.
TEST_F(Sessions, AnIndexThatCannotBeReadFailsTheCallAndWritesNothing) {
  for (int i = 0; i < 20; ++i) ok_value(save("c" + std::to_string(i), {{"title", "t"}}, {{"n", i}}));
  const std::string stored = read_file(bucket_path() / "index.json");
  const std::vector<std::pair<const char*, json>> calls = {
      {"session_save", {{"bucket", "b1"}, {"id", "new"}, {"meta", json::object()}, {"data", {{"v", 1}}}}},
      {"session_delete", {{"bucket", "b1"}, {"id", "c3"}}},
      {"session_rename", {{"bucket", "b1"}, {"id", "c4"}, {"title", "renamed"}}},
      {"sessions_list", {{"bucket", "b1"}}},
      {"sessions_search", {{"bucket", "b1"}, {"query", "n"}}},
  };
  for (const int error : {EMFILE, EIO, EACCES, ENOMEM}) {
    for (const auto& [cmd, args] : calls) {
      json reply;
      {
        test::FailingOpens failing("index.json", error);
        reply = app.call(cmd, args);
        EXPECT_EQ(failing.failed(), 1) << cmd;
      }
      EXPECT_EQ(err_value(reply), "Okunamadı: " + (bucket_path() / "index.json").string() + ": " + os_error_text(error))
          << cmd;
      EXPECT_EQ(read_file(bucket_path() / "index.json"), stored) << cmd;
    }
  }
  EXPECT_FALSE(fs::exists(bucket_path() / "new.json"));
  EXPECT_TRUE(fs::exists(bucket_path() / "c3.json"));
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "c4"}})), json({{"n", 4}}));
  EXPECT_EQ(list().size(), 20u);
}

// Odd files where the store keeps its own: every failure they cause names
// the file ("Okunamadı: <path>: <error>", "Yazılamadı: <path>: <error>"),
// and nothing else changes.
TEST_F(Sessions, OddFilesFailTheCallNamingThem) {
  struct Case {
    const char* file;
    std::string kind;
    const char* word;  // of the answer
    int error;
    bool listing_fails;  // a list reads the file too
  };
  // What stands at index.json is the rebuild's to put aside (below).
  std::vector<Case> cases;
  for (const auto& [kind, error] :
       std::vector<std::pair<std::string, int>>{{"link", ELOOP}, {"socket", ENXIO}, {"folder", EISDIR}}) {
    cases.push_back({"index.lock", kind, "Yazılamadı", error, false});
  }
  int n = 0;
  for (const Case& c : cases) {
    const std::string bucket = "odd" + std::to_string(n++);
    SCOPED_TRACE(std::string(c.file) + " " + c.kind);
    const fs::path odd = bucket_path(bucket) / c.file;
    test::plant_odd_file(odd, c.kind);
    const auto listing = [&] {
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(bucket_path(bucket))) names.insert(e.path().filename());
      names.erase("index.lock");  // the save's own
      return names;
    };
    const auto before = listing();
    const std::string message = std::string(c.word) + ": " + odd.string() + ": " + os_error_text(c.error);
    EXPECT_EQ(err_value(save("a1", json::object(), {{"v", 1}}, bucket)), message);
    if (c.listing_fails) {
      EXPECT_EQ(err_value(app.call("sessions_list", {{"bucket", bucket}})), message);
    }
    EXPECT_EQ(listing(), before);
  }
  // A document that cannot be read is named by its load, and so is what
  // stands there in its place.
  for (const auto& [kind, said] : std::vector<std::pair<std::string, std::string>>{
           {"fifo", "a FIFO, not a file"}, {"device", "a device, not a file"}, {"socket", "a socket, not a file"}}) {
    const fs::path doc = bucket_path() / ("a-" + kind + ".json");
    test::plant_odd_file(doc, kind);
    EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", "a-" + kind}})),
              "Okunamadı: " + doc.string() + ": " + said);
  }
}

// Whatever stands at a bucket's index.json that is no plain file (a folder,
// a FIFO, a socket, a device, a link of any kind) blocks the bucket no
// more: the rebuild moves it aside whole, lists the chats and tells it.
TEST_F(Sessions, WhatIsNoPlainFileAtTheIndexIsPutAsideByTheRebuild) {
  ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  const fs::path folder = app.root() / "elsewhere";
  fs::create_directories(folder);
  int n = 0;
  for (const std::string kind :
       {"folder", "full folder", "fifo", "socket", "device", "link loop", "link", "link to a folder"}) {
    SCOPED_TRACE(kind);
    const std::string bucket = "odd" + std::to_string(n++);
    ok_value(save("a1", {{"title", "first"}}, {{"title", "first"}}, bucket));
    const fs::path index = bucket_path(bucket) / "index.json";
    fs::remove(index);
    if (kind == "link to a folder") {
      fs::create_directory_symlink(folder, index);
    } else {
      test::plant_odd_file(index, kind);
    }
    EXPECT_EQ(list(bucket), json::parse(R"([{"id":"a1","title":"first"}])"));
    json told;
    for (const json& m : app.host().messages()) {
      if (m["kind"] == "event" && m["event"] == "sessions-rebuilt") told = m["payload"];
    }
    EXPECT_EQ(told["bucket"], bucket);
    EXPECT_EQ(told["cause"], "damaged");
    const fs::path aside = told["aside"].get<std::string>();
    EXPECT_TRUE(aside.filename().string().starts_with("index.json.invalid-"));
    EXPECT_EQ(fs::symlink_status(aside).type(), kind == "full folder"      ? fs::file_type::directory
                                                : kind.starts_with("link") ? fs::file_type::symlink
                                                : kind == "folder"         ? fs::file_type::directory
                                                : kind == "fifo"           ? fs::file_type::fifo
                                                : kind == "socket"         ? fs::file_type::socket
                                                                           : fs::file_type::character);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(index)));
    ok_value(save("b2", {{"title", "second"}}, {{"v", 2}}, bucket));
    EXPECT_EQ(list(bucket).size(), 2u);
  }
  EXPECT_TRUE(fs::is_directory(folder));
}

// A record the bucket keeps (a restore's, the deletions', a rebuild's) that
// is no regular file of any kind is put out of the way: removed, or renamed
// aside as "<name>.invalid-<time>" where it cannot be (a folder with
// something in it, which is kept whole), and the bucket works again.
TEST_F(Sessions, ARecordThatIsNoPlainFileIsPutOutOfTheWay) {
  ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  int n = 0;
  for (const char* record : {"index.restore", "index.deleting", "index.rebuilt"}) {
    for (const std::string kind : {"fifo", "socket", "device", "folder", "full folder", "link loop", "past its cap",
                                   "full folder, aside taken"}) {
      const std::string bucket = "rec" + std::to_string(n++);
      SCOPED_TRACE(std::string(record) + " " + kind);
      ok_value(save("a1", {{"title", "kept"}}, {{"v", 1}}, bucket));
      const fs::path planted = bucket_path(bucket) / record;
      // The aside names of this second and the next ones, taken by files of another's.
      std::set<std::string> taken;
      if (kind == "past its cap") {
        write_file(planted, "");
        fs::resize_file(planted, 64u << 20);  // past either record's cap (sparse)
      } else if (kind == "full folder, aside taken") {
        test::plant_odd_file(planted, "full folder");
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        for (auto second = now; second <= now + 30; ++second) {
          taken.insert(std::string(record) + ".invalid-" + std::to_string(second));
          write_file(bucket_path(bucket) / *taken.rbegin(), "another's");
        }
      } else {
        test::plant_odd_file(planted, kind);
      }
      if (std::string(record) == "index.restore") {
        ok_value(save("b2", {{"title", "saved"}}, {{"v", 2}}, bucket));
        EXPECT_EQ(list(bucket).size(), 2u);
      } else if (std::string(record) == "index.rebuilt") {
        // A damaged index is rebuilt, its record written, and taken by the list.
        ok_value(save("b2", {{"title", "saved"}}, {{"title", "saved"}}, bucket));
        write_file(bucket_path(bucket) / "index.json", "[damaged");
        EXPECT_EQ(list(bucket), json::parse(R"([{"id":"a1"},{"id":"b2","title":"saved"}])"));
      } else {
        ok_value(app.call("session_delete", {{"bucket", bucket}, {"id", "a1"}}));
        EXPECT_EQ(list(bucket), json::array());
        EXPECT_FALSE(fs::exists(bucket_path(bucket) / "a1.json"));
      }
      EXPECT_FALSE(fs::exists(fs::symlink_status(bucket_path(bucket) / record)));
      int aside = 0;
      for (const auto& e : fs::directory_iterator(bucket_path(bucket))) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(std::string(record) + ".invalid-")) continue;
        if (taken.contains(name)) {
          EXPECT_EQ(read_file(e.path()), "another's");
          continue;
        }
        ++aside;
        EXPECT_EQ(read_file(e.path() / "inside"), "kept");
        if (!taken.empty()) {
          EXPECT_TRUE(name.ends_with("-1")) << name;
        }
      }
      EXPECT_EQ(aside, kind.starts_with("full folder") ? 1 : 0);
    }
  }
}

// A bucket folder that cannot be looked at (out of descriptors, a disk
// error, no right to it) fails a save with the error that happened, naming
// the folder, and nothing is made.
TEST_F(Sessions, ABucketFolderThatCannotBeLookedAtFailsTheSaveWithItsError) {
  for (const int error : {EMFILE, EIO, EACCES}) {
    test::FailingCalls failing(test::FileCall::stat, "b1", error, -1);
    EXPECT_EQ(err_value(save("a1", json::object(), {{"v", 1}})),
              "Klasör oluşturulamadı: " + bucket_path().string() + ": " + os_error_text(error));
  }
  EXPECT_FALSE(fs::exists(bucket_path()));
  ok_value(save("a1", json::object(), {{"v", 1}}));
}

// An index that reads but holds no array counts as empty, and the change
// that replaces it (a save, a delete, a rename) keeps it aside first.
TEST_F(Sessions, AnIndexThatIsNoArrayIsKeptAsideWhenReplaced) {
  const std::vector<std::pair<const char*, json>> calls = {
      {"session_save", {{"bucket", "saved"}, {"id", "a"}, {"meta", json::object()}, {"data", {{"v", 1}}}}},
      {"session_delete", {{"bucket", "deleted"}, {"id", "a"}}},
      {"session_rename", {{"bucket", "renamed"}, {"id", "a"}, {"title", "t"}}},
  };
  for (const auto& [cmd, args] : calls) {
    SCOPED_TRACE(cmd);
    const fs::path bucket = bucket_path(args["bucket"]);
    write_file(bucket / "index.json", R"({"x":1})");
    ok_value(app.call(cmd, args));
    EXPECT_EQ(index_file(args["bucket"]),
              std::string(cmd) == "session_save" ? json::parse(R"([{"id":"a"}])") : json::array());
    int aside = 0;
    for (const auto& e : fs::directory_iterator(bucket)) {
      if (!e.path().filename().string().starts_with("index.json.invalid-")) continue;
      ++aside;
      EXPECT_EQ(read_file(e.path()), R"({"x":1})");
    }
    EXPECT_EQ(aside, 1);
  }
}

// A damaged index that the system will not let be replaced (here an
// immutable one) fails each use of its bucket that rebuilds it, and stays as
// it was; what a failed rebuild kept of it aside goes again, so that the
// uses of the bucket (a list asked again and again) pile up nothing beside
// it, where each left a copy of it (a second name is refused for such a file).
TEST_F(Sessions, RebuildsThatCannotReplaceADamagedIndexPileUpNothingBesideIt) {
  ok_value(save("a", json::object(), {{"v", 1}}));
  write_file(bucket_path() / "index.json", "[damaged");
  const Frozen frozen(bucket_path() / "index.json", Frozen::Kind::entry);
  if (!frozen.ok()) GTEST_SKIP() << "no immutable files here";
  for (int n = 0; n < 3; ++n) {
    const json reply = app.call("sessions_list", {{"bucket", "b1"}});
    EXPECT_EQ(err_value(reply), file_failure(FileStep::write, bucket_path() / "index.json", EPERM));
  }
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(bucket_path())) {
    if (e.path().filename().string().starts_with("index.json.invalid-")) aside.push_back(e.path().filename());
  }
  EXPECT_EQ(aside, std::vector<std::string>{});
  EXPECT_EQ(read_file(bucket_path() / "index.json"), "[damaged");
}

// A rebuild that fails (its index one the system will not let be replaced)
// is never told: the record of the rebuild is put back as it was, so that
// once the index reads again the list tells the rebuild still untold before
// it, if there was one, and none where there was none, where it told of the
// failed one, naming an index aside that was gone.
TEST_F(Sessions, ARebuildThatFailedIsNeverTold) {
  // The rebuild untold first: once the page hears of rebuilds, the list tells each at once.
  for (const bool told_before : {true, false}) {
    SCOPED_TRACE(told_before ? "a rebuild untold before" : "none before");
    const std::string bucket = told_before ? "b2" : "b1";
    ok_value(save("a", {{"title", "kept"}}, {{"title", "kept"}}, bucket));
    const fs::path index = bucket_path(bucket) / "index.json";
    const std::string listed = read_file(index);
    if (told_before) {
      write_file(index, "[damaged");
      EXPECT_EQ(list(bucket).size(), 1u);
    }
    ASSERT_EQ(fs::exists(bucket_path(bucket) / "index.rebuilt"), told_before);
    const std::optional<std::string> record_before =
        told_before ? std::optional(read_file(bucket_path(bucket) / "index.rebuilt")) : std::nullopt;
    write_file(index, "[damaged again");
    {
      const Frozen frozen(index, Frozen::Kind::entry);
      if (!frozen.ok()) GTEST_SKIP() << "no immutable files here";
      EXPECT_EQ(err_value(app.call("sessions_list", {{"bucket", bucket}})),
                file_failure(FileStep::write, index, EPERM));
    }
    if (record_before) {
      EXPECT_EQ(read_file(bucket_path(bucket) / "index.rebuilt"), *record_before);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(bucket_path(bucket) / "index.rebuilt")));
    }
    write_file(index, listed);
    ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
    EXPECT_EQ(list(bucket).size(), 1u);
    std::vector<json> told;
    for (const json& m : app.host().messages()) {
      if (m["kind"] == "event" && m["event"] == "sessions-rebuilt" && m["payload"]["bucket"] == bucket)
        told.push_back(m["payload"]);
    }
    ASSERT_EQ(told.size(), told_before ? 1u : 0u);
    if (told_before) {
      EXPECT_EQ(read_file(told[0]["aside"].get<std::string>()), "[damaged");
    }
  }
}

// A chat whose document cannot be read is not "not found".
TEST_F(Sessions, LoadOfADocumentThatCannotBeReadNamesTheError) {
  ok_value(save("a", json::object(), {{"n", 1}}));
  test::FailingOpens failing("a.json", EMFILE);
  EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", "a"}})),
            "Okunamadı: " + (bucket_path() / "a.json").string() + ": " + os_error_text(EMFILE));
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "a"}})), json({{"n", 1}}));
}

TEST_F(Sessions, SavingAnIdAgainReplacesItsEntryAtTheEnd) {
  ok_value(save("a1", {{"title", "one"}, {"updatedAt", 1}}, {{"v", 1}}));
  ok_value(save("b2", {{"title", "two"}, {"updatedAt", 2}}, {{"v", 2}}));
  ok_value(save("a1", {{"title", "uno"}, {"id", "zzz"}}, {{"v", 3}}));
  EXPECT_EQ(index_file(), json::parse(R"([{"id":"b2","title":"two","updatedAt":2},{"id":"a1","title":"uno"}])"));
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "a1"}})), json::parse(R"({"v":3})"));
  // Stored compact, members in byte order.
  EXPECT_EQ(read_file(bucket_path() / "a1.json"), R"({"v":3})");
  EXPECT_FALSE(fs::exists(bucket_path() / "a1.tmp"));
}

TEST_F(Sessions, SaveKeepsEntriesOfOtherShapes) {
  write_file(bucket_path() / "index.json", R"([7,{"id":1},{"id":"a1","title":"old"},{"title":"no id"}])");
  ok_value(save("a1", json::object(), {{"v", nullptr}}));
  EXPECT_EQ(index_file(), json::parse(R"([7,{"id":1},{"title":"no id"},{"id":"a1"}])"));
}

TEST_F(Sessions, MetaThatIsNoObjectIsRefusedBeforeAnythingIsWritten) {
  for (const json& meta : {json::array(), json("x"), json(nullptr), json(3)}) {
    EXPECT_EQ(err_value(save("n1", meta, {{"v", 1}})), "Geçersiz oturum bilgisi.");
  }
  EXPECT_FALSE(fs::exists(bucket_path() / "n1.json"));
  EXPECT_EQ(list(), json::array());
  EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", "n1"}})), "Oturum bulunamadı.");
}

// A chat is a JSON object: anything else is refused before anything is
// written, where it was saved, then read as no chat and kept aside by the
// next save (a hundred and one of them in one second ran out of names).
TEST_F(Sessions, DataThatIsNoObjectIsRefusedBeforeAnythingIsWritten) {
  ok_value(save("n1", json::object(), {{"v", 1}}));
  for (const json& data : {json::array(), json("x"), json(nullptr), json(3), json(true)}) {
    EXPECT_EQ(err_value(save("n1", json::object(), data)), "Geçersiz oturum verisi.") << data.dump();
    EXPECT_EQ(err_value(save("n2", json::object(), data)), "Geçersiz oturum verisi.") << data.dump();
  }
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "n1"}})), json({{"v", 1}}));
  EXPECT_EQ(list(), json::parse(R"([{"id":"n1"}])"));
  for (const auto& entry : fs::directory_iterator(bucket_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "n1.json" || name.starts_with("index.")) << name;
  }
}

TEST_F(Sessions, LoadFailsForWhatIsNotADocument) {
  write_file(bucket_path() / "bad.json", "{nope");
  EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", "never"}})), "Oturum bulunamadı.");
  // A document that does not parse is named, with where it breaks.
  EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", "bad"}})),
            "Okunamadı: " + (bucket_path() / "bad.json").string() +
                ": parse error at line 1, column 3: syntax error while parsing object key - invalid literal; last "
                "read: '{no'; expected string literal");
}

// A chat file that holds JSON but no object (null included), or that is a
// link (to a file anywhere), is no chat: its load fails naming it, the
// search names it under what it could not look into, and the next save
// keeps it aside before it replaces it.
TEST_F(Sessions, AChatFileThatIsNoObjectOrALinkIsAnUnreadableChat) {
  const fs::path outside = app.root() / "outside.json";
  write_file(outside, R"({"title":"needle from elsewhere"})");
  const struct {
    const char* id;
    std::string text;  // empty: a link to `outside`
    const char* told;
  } cases[] = {
      {"text", R"("needle")", "not a JSON object"}, {"list", R"(["needle"])", "not a JSON object"},
      {"number", "42", "not a JSON object"},        {"flag", "true", "not a JSON object"},
      {"nothing", "null", "not a JSON object"},     {"link", "", "a link, not a file of its own"},
  };
  json index = json::array();
  for (const auto& c : cases) index.push_back({{"id", c.id}, {"title", c.id}});
  write_file(bucket_path() / "index.json", index.dump());
  for (const auto& c : cases) {
    const fs::path path = bucket_path() / (std::string(c.id) + ".json");
    if (c.text.empty()) {
      fs::create_symlink(outside, path);
    } else {
      write_file(path, c.text);
    }
  }
  const json found = ok_value(app.call("sessions_search", {{"bucket", "b1"}, {"query", "needle"}}));
  EXPECT_EQ(found["hits"], json::array());
  std::map<std::string, std::string> unread;
  for (const json& u : found["unread"]) unread[u["id"]] = u["error"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const fs::path path = bucket_path() / (std::string(c.id) + ".json");
    const std::string message = "Okunamadı: " + path.string() + ": " + c.told;
    EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", c.id}})), message);
    EXPECT_EQ(unread[c.id], message);
    ok_value(save(c.id, {{"title", "saved"}}, {{"title", "saved"}}));
    EXPECT_EQ(read_file(path), R"({"title":"saved"})");
    int aside = 0;
    for (const auto& e : fs::directory_iterator(bucket_path())) {
      if (e.path().filename().string().starts_with(path.filename().string() + ".invalid-")) ++aside;
    }
    EXPECT_EQ(aside, 1);
  }
  EXPECT_EQ(read_file(outside), R"({"title":"needle from elsewhere"})");
}

// A rename never follows a chat that is a link: what it names (a file
// anywhere) is neither read into the chat nor retitled, and both stay as
// they were.
TEST_F(Sessions, ARenameOfAChatThatIsALinkIsRefused) {
  const fs::path outside = app.root() / "outside.json";
  write_file(outside, R"({"secret":"from elsewhere"})");
  write_file(bucket_path() / "index.json", R"([{"id":"link","title":"link"}])");
  const fs::path path = bucket_path() / "link.json";
  fs::create_symlink(outside, path);
  EXPECT_EQ(err_value(app.call("session_rename", {{"bucket", "b1"}, {"id", "link"}, {"title", "new"}})),
            "Okunamadı: " + path.string() + ": a link, not a file of its own");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
  EXPECT_EQ(read_file(outside), R"({"secret":"from elsewhere"})");
  EXPECT_EQ(read_file(bucket_path() / "index.json"), R"([{"id":"link","title":"link"}])");
}

TEST_F(Sessions, IdsAndBucketsFollowTheIdRule) {
  const std::string long_id(65, 'a');
  for (const std::string& bad : std::vector<std::string>{"", "A1", "a_1", "a.b", "a b", "ş", long_id, "index"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(err_value(save(bad, json::object(), {{"v", 1}})), "Geçersiz kimlik.");
    EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", bad}})), "Geçersiz kimlik.");
    EXPECT_EQ(err_value(app.call("session_delete", {{"bucket", "b1"}, {"id", bad}})), "Geçersiz kimlik.");
    EXPECT_EQ(err_value(app.call("session_rename", {{"bucket", "b1"}, {"id", bad}, {"title", "t"}})),
              "Geçersiz kimlik.");
    if (bad != "index") {
      EXPECT_EQ(err_value(save("ok", json::object(), {{"v", 1}}, bad)), "Geçersiz kimlik.");
      EXPECT_EQ(err_value(app.call("sessions_list", {{"bucket", bad}})), "Geçersiz kimlik.");
    }
  }
  EXPECT_FALSE(fs::exists(app.data_dir() / "sessions"));
  ok_value(save(std::string(64, '-'), json::object(), {{"v", 1}}));
}

TEST_F(Sessions, IndexIdCannotOverwriteTheBucketIndex) {
  ok_value(save("a1", {{"title", "t"}}, {{"v", 1}}));
  const std::string before = read_file(bucket_path() / "index.json");
  EXPECT_EQ(err_value(save("index", json::object(), {{"v", json::array()}})), "Geçersiz kimlik.");
  EXPECT_EQ(err_value(app.call("session_delete", {{"bucket", "b1"}, {"id", "index"}})), "Geçersiz kimlik.");
  EXPECT_EQ(read_file(bucket_path() / "index.json"), before);
}

TEST_F(Sessions, MissingOrWronglyTypedArgumentsAreRefused) {
  EXPECT_EQ(err_value(app.call("session_save", {{"bucket", "b1"}, {"id", "a"}, {"data", {{"v", 1}}}})),
            "invalid args `meta` for command `session_save`: missing required key meta");
  const json reply = err_value(app.call("session_rename", {{"bucket", "b1"}, {"id", "a"}, {"title", 5}}));
  EXPECT_TRUE(reply.get<std::string>().starts_with("invalid args `title` for command `session_rename`"));
}

TEST_F(Sessions, DocumentOverItsCapLeavesEverythingAsItWas) {
  ok_value(save("big", {{"title", "small"}}, {{"v", "x"}}));
  // The compact text of {"v": s} is the bytes of s and eight more.
  const std::string too_big(67'108'864 - 7, 'a');
  EXPECT_EQ(err_value(save("big", {{"title", "huge"}}, {{"v", too_big}})), "Veri çok büyük.");
  EXPECT_EQ(read_file(bucket_path() / "big.json"), R"({"v":"x"})");
  EXPECT_EQ(index_file(), json::parse(R"([{"id":"big","title":"small"}])"));
}

TEST_F(Sessions, DeleteRemovesDocumentEntryAndLeftovers) {
  ok_value(save("a1", {{"title", "t"}}, {{"v", 1}}));
  ok_value(save("b2", {{"title", "u"}}, {{"v", 2}}));
  write_file(bucket_path() / "a1.tmp", "partial");
  write_file(bucket_path() / "a1.json.invalid-1700000000", "{broken");
  write_file(bucket_path() / "a10.json.invalid-1700000000", "{other");
  EXPECT_EQ(ok_value(app.call("session_delete", {{"bucket", "b1"}, {"id", "a1"}})), nullptr);
  EXPECT_EQ(index_file(), json::parse(R"([{"id":"b2","title":"u"}])"));
  EXPECT_FALSE(fs::exists(bucket_path() / "a1.json"));
  EXPECT_FALSE(fs::exists(bucket_path() / "a1.tmp"));
  EXPECT_FALSE(fs::exists(bucket_path() / "a1.json.invalid-1700000000"));
  EXPECT_TRUE(fs::exists(bucket_path() / "a10.json.invalid-1700000000"));
  EXPECT_TRUE(fs::exists(bucket_path() / "b2.json"));
}

TEST_F(Sessions, DeleteOfAnUnknownIdWritesAnEmptyIndex) {
  EXPECT_EQ(ok_value(app.call("session_delete", {{"bucket", "fresh"}, {"id", "zz"}})), nullptr);
  EXPECT_EQ(read_file(bucket_path("fresh") / "index.json"), "[]");
}

// A delete or a rename that answers a failure, whichever step failed (a
// read, the deletions record, the index, the document's new text, each
// written through a temporary file, flushed and put in place), leaves the
// chat as it was: listed, openable, its title unchanged in the index and in
// the document, no temporary file behind. The failure names its file.
TEST_F(Sessions, AFailedDeleteOrRenameLeavesTheChatAsItWas) {
  using test::FailingCalls;
  using test::FileCall;
  struct Case {
    const char* command;
    FileCall call;
    const char* file;
    int error;
    const char* word;   // of the answer
    const char* named;  // the file the answer names
  };
  const Case cases[] = {
      {"session_delete", FileCall::open, "index.json", EIO, "Okunamadı", "index.json"},
      {"session_delete", FileCall::open, "index.deleting.tmp", EACCES, "Yazılamadı", "index.deleting.tmp"},
      {"session_delete", FileCall::write, "index.deleting.tmp", ENOSPC, "Yazılamadı", "index.deleting.tmp"},
      {"session_delete", FileCall::fsync, "index.deleting.tmp", EIO, "Yazılamadı", "index.deleting.tmp"},
      {"session_delete", FileCall::rename, "index.deleting", EIO, "Yazılamadı", "index.deleting"},
      {"session_delete", FileCall::open, "index.tmp", EACCES, "Yazılamadı", "index.tmp"},
      {"session_delete", FileCall::write, "index.tmp", ENOSPC, "Yazılamadı", "index.tmp"},
      {"session_delete", FileCall::fsync, "index.tmp", EIO, "Yazılamadı", "index.tmp"},
      {"session_delete", FileCall::rename, "index.json", EIO, "Yazılamadı", "index.json"},
      {"session_rename", FileCall::open, "a1.json", EMFILE, "Okunamadı", "a1.json"},
      {"session_rename", FileCall::open, "index.json", EIO, "Okunamadı", "index.json"},
      {"session_rename", FileCall::open, "a1.tmp", EACCES, "Yazılamadı", "a1.tmp"},
      {"session_rename", FileCall::write, "a1.tmp", ENOSPC, "Yazılamadı", "a1.tmp"},
      {"session_rename", FileCall::fsync, "a1.tmp", EIO, "Yazılamadı", "a1.tmp"},
      {"session_rename", FileCall::open, "index.tmp", EACCES, "Yazılamadı", "index.tmp"},
      {"session_rename", FileCall::write, "index.tmp", ENOSPC, "Yazılamadı", "index.tmp"},
      {"session_rename", FileCall::fsync, "index.tmp", EIO, "Yazılamadı", "index.tmp"},
      {"session_rename", FileCall::rename, "index.json", EIO, "Yazılamadı", "index.json"},
      {"session_rename", FileCall::rename, "a1.json", EIO, "Yazılamadı", "a1.json"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string bucket = "c" + std::to_string(n++);
    SCOPED_TRACE(std::string(c.command) + " " + c.file + " " + os_error_text(c.error));
    ok_value(save("a1", {{"title", "old"}, {"updatedAt", 1}}, {{"title", "old"}, {"n", 1}}, bucket));
    ok_value(save("b2", {{"title", "other"}, {"updatedAt", 2}}, {{"title", "other"}}, bucket));
    const std::string index = read_file(bucket_path(bucket) / "index.json");
    const std::string document = read_file(bucket_path(bucket) / "a1.json");
    const json args = {{"bucket", bucket}, {"id", "a1"}, {"title", "new"}};
    {
      FailingCalls failing(c.call, c.file, c.error);
      EXPECT_EQ(err_value(app.call(c.command, args)),
                std::string(c.word) + ": " + (bucket_path(bucket) / c.named).string() + ": " + os_error_text(c.error));
      EXPECT_EQ(failing.failed(), 1);
    }
    EXPECT_EQ(read_file(bucket_path(bucket) / "index.json"), index);
    EXPECT_EQ(read_file(bucket_path(bucket) / "a1.json"), document);
    EXPECT_EQ(list(bucket)[1]["title"], "old");
    EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", bucket}, {"id", "a1"}})),
              json::parse(R"({"n":1,"title":"old"})"));
    for (const auto& entry : fs::directory_iterator(bucket_path(bucket))) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    // The same call, once nothing fails, does its work.
    ok_value(app.call(c.command, args));
    if (std::string(c.command) == "session_delete") {
      EXPECT_EQ(list(bucket).size(), 1u);
      EXPECT_FALSE(fs::exists(bucket_path(bucket) / "a1.json"));
      EXPECT_FALSE(fs::exists(bucket_path(bucket) / "index.deleting"));
    } else {
      EXPECT_EQ(list(bucket)[1]["title"], "new");
      EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", bucket}, {"id", "a1"}}))["title"], "new");
    }
  }
}

// A delete whose document cannot be removed once the index no longer lists
// it (as a delete cut short there) answers that failure, naming the
// document; the next delete in the bucket removes it. A chat saved again
// meanwhile keeps its document.
TEST_F(Sessions, ADocumentADeleteCouldNotRemoveGoesWithTheNextDelete) {
  for (const char* id : {"a1", "b2", "c3", "d4"}) ok_value(save(id, {{"title", id}}, {{"title", id}}));
  const auto listed = [&] {
    std::set<std::string> ids;
    for (const json& entry : list()) ids.insert(entry["id"]);
    return ids;
  };
  const auto delete_frozen = [&](const std::string& id) {
    Frozen frozen(bucket_path() / (id + ".json"), Frozen::Kind::entry);
    if (!frozen.ok()) return false;
    EXPECT_EQ(err_value(app.call("session_delete", {{"bucket", "b1"}, {"id", id}})),
              "Silinemedi: " + (bucket_path() / (id + ".json")).string() + ": " + os_error_text(EPERM));
    return true;
  };
  if (!delete_frozen("a1")) GTEST_SKIP() << "cannot make a file unremovable here";
  EXPECT_TRUE(fs::exists(bucket_path() / "a1.json"));
  EXPECT_EQ(listed(), (std::set<std::string>{"b2", "c3", "d4"}));
  ok_value(app.call("session_delete", {{"bucket", "b1"}, {"id", "b2"}}));
  EXPECT_FALSE(fs::exists(bucket_path() / "a1.json"));
  EXPECT_FALSE(fs::exists(bucket_path() / "b2.json"));
  EXPECT_FALSE(fs::exists(bucket_path() / "index.deleting"));

  delete_frozen("c3");
  ok_value(save("c3", {{"title", "again"}}, {{"title", "again"}}));
  ok_value(app.call("session_delete", {{"bucket", "b1"}, {"id", "d4"}}));
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "c3"}})), json({{"title", "again"}}));
  EXPECT_EQ(listed(), (std::set<std::string>{"c3"}));
  EXPECT_FALSE(fs::exists(bucket_path() / "index.deleting"));
}

// The deletions record is read from the bucket like any other file there: an
// id in it that no chat can have (the index's own name, a path) removes
// nothing, in the bucket or outside it.
TEST_F(Sessions, TheDeletionsRecordRemovesOnlyDocumentsOfChats) {
  for (const char* id : {"a1", "b2"}) ok_value(save(id, {{"title", id}}, {{"title", id}}));
  const fs::path outside = bucket_path().parent_path() / "victim.json";
  write_file(outside, "{}");
  write_file(bucket_path() / "index.deleting", R"(["index","../victim"])");
  ok_value(app.call("session_delete", {{"bucket", "b1"}, {"id", "a1"}}));
  EXPECT_EQ(list(), json::parse(R"([{"id":"b2","title":"b2"}])"));
  EXPECT_TRUE(fs::exists(bucket_path() / "index.json"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(bucket_path() / "a1.json"));
  EXPECT_FALSE(fs::exists(bucket_path() / "index.deleting"));
}

// A rename whose document cannot be put in place, and whose index then
// cannot be given its old title back, says so: the answer names both
// titles and where each stands.
TEST_F(Sessions, ARenameThatCannotBeRolledBackNamesBothTitles) {
  ok_value(save("a1", {{"title", "old"}}, {{"title", "old"}}));
  std::optional<Frozen> frozen;
  json reply;
  {
    // The document becomes one that cannot be replaced once its new text is
    // written; the index's second write (the roll-back) fails.
    test::BeforeWriteStep step(test::WriteStep::sync, "a1.tmp",
                               [&] { frozen.emplace(bucket_path() / "a1.json", Frozen::Kind::entry); });
    test::FailingCalls failing(test::FileCall::rename, "index.json", EIO, -1, 1);
    reply = err_value(app.call("session_rename", {{"bucket", "b1"}, {"id", "a1"}, {"title", "new"}}));
  }
  ASSERT_TRUE(frozen);
  if (!frozen->ok()) GTEST_SKIP() << "cannot make a file unreplaceable here";
  EXPECT_EQ(reply, "Yazılamadı: " + (bucket_path() / "a1.json").string() + ": " + os_error_text(EPERM) +
                       " Eski başlık listeye geri yazılamadı (Yazılamadı: " + (bucket_path() / "index.json").string() +
                       ": " + os_error_text(EIO) + "); listede \"new\", sohbette \"old\" başlığı kaldı.");
  frozen.reset();
  EXPECT_EQ(list()[0]["title"], "new");
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "a1"}}))["title"], "old");
}

// An index that is there but is no list of chats (damaged by hand or by a
// disk) is rebuilt from the bucket's chats that read, by their ids, titles
// and times, at its next use, whichever call that is: no chat stays
// unlisted, none whose deletion is under way comes back, the damaged index
// is kept aside, and the next list tells a page that hears it, once. A
// byte-order mark at the start reads.
TEST_F(Sessions, AnIndexThatDoesNotParseIsRebuiltFromItsChatsAndToldOnce) {
  const struct {
    const char* name;
    std::string text;  // empty: made larger than its cap
  } damages[] = {
      {"empty", "\n"},
      {"trailing comma", R"([{"id":"a1"},])"},
      {"invalid UTF-8", "[{\"id\":\"\xFF\"}]"},
      {"deep nesting", std::string(128, '[') + std::string(128, ']')},
      {"over the cap", ""},
      {"no array", R"({"x":1})"},
      {"null", "null"},
      {"a number past the range", R"([{"id":"a1","updatedAt":1e999}])"},
      {"a NUL byte after the list", "[]" + std::string(1, '\0') + R"([{"id":"a1"}])"},
  };
  const std::vector<std::pair<const char*, json>> calls = {
      {"sessions_list", {{"bucket", "b1"}}},
      {"session_save",
       {{"bucket", "b1"}, {"id", "n9"}, {"meta", {{"title", "new one"}}}, {"data", {{"title", "new one"}}}}},
      {"session_rename", {{"bucket", "b1"}, {"id", "a1"}, {"title", "renamed"}}},
      {"sessions_search", {{"bucket", "b1"}, {"query", "zzz"}}},
  };
  ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  const auto events = [&] {
    std::vector<json> told;
    for (const json& m : app.host().messages()) {
      if (m["kind"] == "event" && m["event"] == "sessions-rebuilt") told.push_back(m["payload"]);
    }
    return told;
  };
  for (const auto& damage : damages) {
    for (const auto& [cmd, args] : calls) {
      SCOPED_TRACE(std::string(damage.name) + " " + cmd);
      fs::remove_all(bucket_path());
      ok_value(save("a1", {{"title", "first"}},
                    {{"title", "first"},
                     {"mode", "chat"},
                     {"createdAt", 1},
                     {"updatedAt", 5},
                     {"turns", {1, 2}},
                     {"persona", {{"avatar", "🐢"}}}}));
      ok_value(save("b2", {{"title", "second"}}, {{"title", "second"}, {"updatedAt", 9}, {"pinnedAt", 7}}));
      ok_value(save("c3", {{"title", "deleted"}}, {{"title", "deleted"}}));
      ok_value(save("d4", {{"title", "damaged"}}, {{"title", "damaged"}}));
      write_file(bucket_path() / "d4.json", "{broken");
      write_file(bucket_path() / "index.deleting", R"(["c3"])");
      const fs::path index = bucket_path() / "index.json";
      if (damage.text.empty()) {
        write_file(index, "[]");
        fs::resize_file(index, session_index_cap_bytes + 1);
      } else {
        write_file(index, damage.text);
      }
      const auto size = fs::file_size(index);
      const std::size_t told_before = events().size();

      ok_value(app.call(cmd, args));
      std::map<std::string, json> listed;
      for (const json& entry : list()) listed[entry["id"].get<std::string>()] = entry;
      const std::string command = cmd;
      EXPECT_EQ(listed.size(), command == "session_save" ? 3u : 2u);
      EXPECT_EQ(listed["a1"], (json{{"id", "a1"},
                                    {"title", command == "session_rename" ? "renamed" : "first"},
                                    {"mode", "chat"},
                                    {"createdAt", 1},
                                    {"updatedAt", 5},
                                    {"turnCount", 2},
                                    {"personaAvatar", "🐢"}}));
      EXPECT_EQ(listed["b2"], (json{{"id", "b2"}, {"title", "second"}, {"updatedAt", 9}, {"pinnedAt", 7}}));
      if (command == "session_save") {
        EXPECT_EQ(listed["n9"]["title"], "new one");
      }
      int aside = 0;
      for (const auto& e : fs::directory_iterator(bucket_path())) {
        if (!e.path().filename().string().starts_with("index.json.invalid-")) continue;
        ++aside;
        EXPECT_EQ(fs::file_size(e.path()), size);
      }
      EXPECT_EQ(aside, 1);
      // Told once, by the list that follows the rebuild.
      const auto told = events();
      ASSERT_EQ(told.size(), told_before + 1);
      EXPECT_EQ(told.back()["bucket"], "b1");
      EXPECT_EQ(told.back()["listed"], 2);
      EXPECT_EQ(told.back()["unread"], 1);
      EXPECT_TRUE(told.back()["aside"].get<std::string>().starts_with(index.string() + ".invalid-"));
      list();
      EXPECT_EQ(events().size(), told_before + 1);
      // The chat whose deletion was under way goes with the next delete.
      ok_value(app.call("session_delete", {{"bucket", "b1"}, {"id", "b2"}}));
      EXPECT_FALSE(fs::exists(bucket_path() / "c3.json"));
    }
  }
  // A byte-order mark before the index is no damage.
  fs::remove_all(bucket_path());
  ok_value(save("a1", {{"title", "first"}}, {{"v", 1}}));
  write_file(bucket_path() / "index.json", "\xEF\xBB\xBF" + read_file(bucket_path() / "index.json"));
  EXPECT_EQ(list(), json::parse(R"([{"id":"a1","title":"first"}])"));
}

// The chats of a bucket as a user's disk may hold them: three that read,
// one that does not, and one whose deletion is under way; the index as
// `index` says (none: missing).
void lay_bucket_of_chats(const fs::path& bucket, const std::optional<std::string>& index) {
  write_file(bucket / "a1.json", R"({"title":"first","updatedAt":5})");
  write_file(bucket / "b2.json", R"({"title":"second","updatedAt":9})");
  write_file(bucket / "c3.json", R"({"title":"third"})");
  write_file(bucket / "d4.json", "{broken");
  write_file(bucket / "e5.json", R"({"title":"being deleted"})");
  write_file(bucket / "index.deleting", R"(["e5"])");
  if (index) write_file(bucket / "index.json", *index);
}

std::vector<json> rebuilt_events(test::TestApp& app) {
  std::vector<json> told;
  for (const json& m : app.host().messages()) {
    if (m["kind"] == "event" && m["event"] == "sessions-rebuilt") told.push_back(m["payload"]);
  }
  return told;
}

// An index that is missing, empty, or leaves out chats the bucket holds is
// rebuilt from the chats at the bucket's first use, whichever call that is,
// as a damaged one is, and the user is told once; an index that lists every
// chat that reads stays as it is, a chat that does not read being no cause.
TEST(SessionsIndexFallsShort, IsRebuiltFromTheChatsAtTheBucketsFirstUseAndTold) {
  const struct {
    const char* name;
    std::optional<std::string> index;
    const char* cause;  // none: not rebuilt
  } cases[] = {
      {"missing", std::nullopt, "missing"},
      {"empty", "[]", "incomplete"},
      {"one of three", R"([{"id":"b2","title":"mine"}])", "incomplete"},
      {"every chat that reads", R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])", nullptr},
  };
  const std::vector<std::pair<const char*, json>> calls = {
      {"sessions_list", {{"bucket", "b1"}}},
      {"sessions_search", {{"bucket", "b1"}, {"query", "zzz"}}},
      {"session_save", {{"bucket", "b1"}, {"id", "n9"}, {"meta", {{"title", "new"}}}, {"data", {{"title", "new"}}}}},
      {"session_delete", {{"bucket", "b1"}, {"id", "zz"}}},
      {"session_rename", {{"bucket", "b1"}, {"id", "c3"}, {"title", "renamed"}}},
  };
  for (const auto& c : cases) {
    for (const auto& [cmd, args] : calls) {
      SCOPED_TRACE(std::string(c.name) + " " + cmd);
      test::TestApp app([&](const fs::path& data) { lay_bucket_of_chats(data / "sessions" / "b1", c.index); });
      const fs::path bucket = app.data_dir() / "sessions" / "b1";
      ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
      ok_value(app.call(cmd, args));
      const json listed = ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
      std::set<std::string> ids;
      for (const json& entry : listed) ids.insert(entry["id"].get<std::string>());
      const std::string command = cmd;
      if (command == "session_save") ids.erase("n9");
      const auto told = rebuilt_events(app);
      if (c.cause == nullptr) {
        EXPECT_EQ(ids, (std::set<std::string>{"a1", "b2", "c3"}));
        EXPECT_TRUE(told.empty());
        continue;
      }
      EXPECT_EQ(ids, (std::set<std::string>{"a1", "b2", "c3"}));
      // Rebuilt as from the chats: the newest first, the titles theirs.
      ASSERT_FALSE(listed.empty());
      EXPECT_EQ(listed[0], (json{{"id", "b2"}, {"title", "second"}, {"updatedAt", 9}}));
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0]["cause"], c.cause);
      EXPECT_EQ(told[0]["listed"], 3);
      EXPECT_EQ(told[0]["unread"], 1);
      // What stood there is kept aside; a missing one leaves nothing to keep.
      const std::string aside = told[0]["aside"];
      if (c.index) {
        EXPECT_EQ(read_file(aside), *c.index);
      } else {
        EXPECT_EQ(aside, "");
      }
      ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
      EXPECT_EQ(rebuilt_events(app).size(), 1u);
      EXPECT_TRUE(fs::exists(bucket / "a1.json"));
    }
  }
}

// The uses of the bucket b1 that look at its folder first, as calls: a
// list, a save of a new chat n9, a delete and a rename of the chat `renamed`.
std::vector<std::pair<const char*, json>> bucket_uses(const char* renamed) {
  return {
      {"sessions_list", {{"bucket", "b1"}}},
      {"session_save", {{"bucket", "b1"}, {"id", "n9"}, {"meta", {{"title", "new"}}}, {"data", {{"title", "new"}}}}},
      {"session_delete", {{"bucket", "b1"}, {"id", "zz"}}},
      {"session_rename", {{"bucket", "b1"}, {"id", renamed}, {"title", "renamed"}}},
  };
}

// The ids bucket b1 lists now, but the chat a save among bucket_uses adds.
std::set<std::string> listed_before_the_use(test::TestApp& app) {
  std::set<std::string> ids;
  for (const json& entry : ok_value(app.call("sessions_list", {{"bucket", "b1"}})))
    ids.insert(entry["id"].get<std::string>());
  ids.erase("n9");
  return ids;
}

// A first use of the bucket whose rebuild fails (its index not put in
// place: a disk error) goes on with the index as it stands and leaves the
// look at the folder due: the next use rebuilds the list and tells it, where
// the chats the index left out stayed unlisted until the next start of the
// program.
TEST(SessionsIndexFallsShort, ALookWhoseRebuildFailedIsMadeAgainByTheNextUse) {
  for (const auto& [cmd, args] : bucket_uses("c3")) {
    SCOPED_TRACE(cmd);
    test::TestApp app([&](const fs::path& data) { lay_bucket_of_chats(data / "sessions" / "b1", "[]"); });
    const fs::path index = app.data_dir() / "sessions" / "b1" / "index.json";
    ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
    {
      test::FailingCalls failing(test::FileCall::rename, "index.json", EIO);
      const json reply = app.call(cmd, args);
      EXPECT_NE(reply.value("error", ""), file_failure(FileStep::write, index, EIO)) << reply.dump();
      EXPECT_EQ(failing.failed(), 1);
    }
    EXPECT_EQ(listed_before_the_use(app), (std::set<std::string>{"a1", "b2", "c3"}));
    const auto told = rebuilt_events(app);
    EXPECT_EQ(told.size(), 1u);
    if (!told.empty()) {
      EXPECT_EQ(told[0]["cause"], "incomplete");
    }
  }
}

// A rebuild whose record cannot be written or taken away (a record the
// system will not let be replaced or removed, a full disk) is made all the
// same, every chat listed, and told once by a later list of this process,
// where every rebuild of the bucket failed, its chats stayed unlisted, and
// a record that could not be removed was never told. A later rebuild whose
// record is written is told in its place; one that fails leaves it told.
TEST(SessionsIndexFallsShort, ARebuildIsMadeAndToldOnceWhateverHappensToItsRecord) {
  const json older = {{"aside", ""}, {"cause", "damaged"}, {"listed", 1}, {"unread", 0}};
  const std::string every_chat = R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])";
  // What comes after the first rebuild, before a page hears: nothing, the
  // index damaged (rebuilt again, its record written), or the index damaged
  // so that its rebuild fails (it cannot be replaced), then put right.
  enum class After { nothing, rebuilt, failed };
  const struct {
    const char* name;
    std::string index;   // the bucket's index as it is found
    bool frozen_record;  // an older record stands, immutable
    int failing_write;   // the errno of each write of the record, 0: none
    After after;
    const char* cause;   // what is told
    int listed;
  } cases[] = {
      {"a record that cannot be replaced", "[]", true, 0, After::nothing, "incomplete", 3},
      {"a record that cannot be written", "[]", false, ENOSPC, After::nothing, "incomplete", 3},
      {"a record that cannot be written, then one that is", "[]", false, ENOSPC, After::rebuilt, "damaged", 3},
      {"a record that cannot be written, then a rebuild that fails", "[]", false, ENOSPC, After::failed, "incomplete",
       3},
      {"a record that cannot be removed, no rebuild", every_chat, true, 0, After::nothing, "damaged", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app([&](const fs::path& data) {
      lay_bucket_of_chats(data / "sessions" / "b1", c.index);
      if (c.frozen_record) write_file(data / "sessions" / "b1" / "index.rebuilt", older.dump());
    });
    const fs::path bucket = app.data_dir() / "sessions" / "b1";
    std::optional<Frozen> frozen;
    if (c.frozen_record) {
      frozen.emplace(bucket / "index.rebuilt", Frozen::Kind::entry);
      if (!frozen->ok()) GTEST_SKIP() << "no immutable files here";
    }
    std::optional<test::FailingCalls> failing;
    if (c.failing_write != 0) failing.emplace(test::FileCall::write, "index.rebuilt.tmp", c.failing_write, -1);
    const auto ids = [&] {
      std::set<std::string> listed;
      const json reply = app.call("sessions_list", {{"bucket", "b1"}});
      EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
      if (reply.value("ok", false)) {
        for (const json& entry : reply["value"]) listed.insert(entry["id"].get<std::string>());
      }
      return listed;
    };
    // The first lists, heard by no page, rebuild; the later ones tell.
    EXPECT_EQ(ids(), (std::set<std::string>{"a1", "b2", "c3"}));
    if (failing) {
      EXPECT_GT(failing->failed(), 0);
    }
    failing.reset();
    if (c.after != After::nothing) write_file(bucket / "index.json", "[damaged");
    if (c.after == After::rebuilt) {
      EXPECT_EQ(ids(), (std::set<std::string>{"a1", "b2", "c3"}));
    }
    if (c.after == After::failed) {
      {
        const Frozen index(bucket / "index.json", Frozen::Kind::entry);
        EXPECT_FALSE(app.call("sessions_list", {{"bucket", "b1"}}).value("ok", true));
      }
      write_file(bucket / "index.json", every_chat);
    }
    ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
    for (int n = 0; n < 3; ++n) EXPECT_EQ(ids(), (std::set<std::string>{"a1", "b2", "c3"}));
    const auto told = rebuilt_events(app);
    EXPECT_EQ(told.size(), 1u);
    if (told.size() != 1) continue;
    EXPECT_EQ(told[0]["cause"], c.cause);
    EXPECT_EQ(told[0]["listed"], c.listed);
    if (c.frozen_record) {
      EXPECT_EQ(json::parse(read_file(bucket / "index.rebuilt")), older);
    }
  }
}

// A record told while it could not be removed is not told again once it
// can be: it goes without a word, where the list then told it a second time;
// and a later rebuild's record of the same text is told, where it went
// untold.
TEST(SessionsIndexFallsShort, ARecordToldWhileStuckIsNotToldAgainOnceRemoved) {
  test::TestApp app([&](const fs::path& data) {
    const fs::path bucket = data / "sessions" / "b1";
    lay_bucket_of_chats(bucket, R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])");
    // As a rebuild of the bucket's missing index writes it.
    write_file(bucket / "index.rebuilt", R"({"aside":"","cause":"missing","listed":3,"unread":1})");
  });
  const fs::path record = app.data_dir() / "sessions" / "b1" / "index.rebuilt";
  ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  {
    const Frozen stuck(record, Frozen::Kind::entry);
    for (int n = 0; n < 2; ++n) ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
  }
  ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
  EXPECT_EQ(rebuilt_events(app).size(), 1u);
  EXPECT_FALSE(fs::exists(record));
  // A later rebuild whose record reads the same is told all the same.
  fs::remove(app.data_dir() / "sessions" / "b1" / "index.json");
  ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
  EXPECT_EQ(rebuilt_events(app).size(), 2u);
}

// Rebuilds one after another that no page heard (the index damaged again
// each time) are told once, by the last: the indexes the earlier ones kept
// aside are named with it ("earlier", the newest first, at most 8), where
// each record replaced the one before and only the last aside was told;
// whether the records could be written or were kept in the program. A
// record told already (one that cannot be removed) names none again.
TEST(SessionsIndexFallsShort, RebuildsNotToldYetAreToldTogetherNamingEveryAsideKept) {
  const struct {
    const char* name;
    int rebuilds;
    int failing_write;  // the errno of each write of the record, 0: none
    bool told_record;   // a record that cannot be removed, told before them
    std::size_t earlier;
  } cases[] = {
      {"records written", 3, 0, false, 2},
      {"records that cannot be written", 3, ENOSPC, false, 2},
      {"more than are named", 11, 0, false, 8},
      {"after a record told that stays", 2, 0, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app([&](const fs::path& data) {
      lay_bucket_of_chats(data / "sessions" / "b1", R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])");
      if (c.told_record) {
        write_file(data / "sessions" / "b1" / "index.json.invalid-1", "[told");
        write_file(data / "sessions" / "b1" / "index.rebuilt",
                   json({{"aside", "index.json.invalid-1"}, {"cause", "damaged"}, {"listed", 3}, {"unread", 1}}).dump());
      }
    });
    const fs::path bucket = app.data_dir() / "sessions" / "b1";
    std::optional<Frozen> frozen;
    if (c.told_record) {
      frozen.emplace(bucket / "index.rebuilt", Frozen::Kind::entry);
      if (!frozen->ok()) GTEST_SKIP() << "no immutable files here";
      ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
      ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
      ASSERT_EQ(rebuilt_events(app).size(), 1u);
      ok_value(app.call("host_event_unlisten", {{"event", "sessions-rebuilt"}}));
    }
    std::optional<test::FailingCalls> failing;
    if (c.failing_write != 0) failing.emplace(test::FileCall::write, "index.rebuilt.tmp", c.failing_write, -1);
    for (int n = 0; n < c.rebuilds; ++n) {
      write_file(bucket / "index.json", "[damaged " + std::to_string(n));
      EXPECT_EQ(ok_value(app.call("sessions_list", {{"bucket", "b1"}})).size(), 3u);
    }
    failing.reset();
    ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
    ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
    ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
    auto told = rebuilt_events(app);
    if (c.told_record) told.erase(told.begin());
    EXPECT_EQ(told.size(), 1u);
    if (told.size() != 1) continue;
    EXPECT_EQ(read_file(told[0]["aside"].get<std::string>()), "[damaged " + std::to_string(c.rebuilds - 1));
    const json earlier = told[0].value("earlier", json::array());
    EXPECT_EQ(earlier.size(), c.earlier);
    for (std::size_t i = 0; i < earlier.size(); ++i) {
      EXPECT_EQ(fs::path(earlier[i].get<std::string>()).parent_path(), bucket);
      EXPECT_EQ(read_file(earlier[i].get<std::string>()), "[damaged " + std::to_string(c.rebuilds - 2 - int(i)));
    }
  }
}

// A record of a rebuild not told yet as anyone may have left it: the names
// it gives of lists kept aside are told only where they are names such a
// list is kept under, beside the record, each once, and whatever else it
// holds is told in the one shape a notice has; a name that is none reads as
// no list kept aside, and the rebuild is told all the same. Where names that
// lead out of the bucket, that hold text the sidebar would show raw, or that
// name one file twice were told as they were, and one that was no text left
// the page dropping the notice.
TEST(SessionsIndexFallsShort, ARecordIsToldNamingOnlyListsKeptAsideBesideIt) {
  const std::string uuid = "0f1e2d3c-4b5a-4978-8a9b-0c1d2e3f4a5b";
  const json noise = json::array({"..",
                      "x/..",
                      ".",
                      "",
                      7,
                      nullptr,
                      "index.rebuilt",
                      "index.json",
                      "index.json.invalid-",
                      "index.json.invalid-5x",
                      "index.json.invalid-5\u202e",
                      "\u202eindex.json.invalid-5",
                      "index.json.invalid-5-0",
                      "index.json.invalid-5-01",
                      "index.json.invalid-5-101",
                      "index.json.invalid-5-" + std::string(uuid.size(), 'F'),
                      "index.json.invalid-12345678901234567890",
                      "index.json.invalid-5/.."});
  json earlier = noise;
  for (const char* name : {"a/index.json.invalid-4", "b/index.json.invalid-4", "/elsewhere/index.json.invalid-9",
                           "index.json.invalid-4-100"})
    earlier.push_back(name);
  earlier.push_back("index.json.invalid-4-" + uuid);
  const struct {
    const char* name;
    json record;
    json aside;    // told, by the file's name in the bucket ("": none)
    json earlier;  // the same
    json rest;     // cause, listed, unread told
  } cases[] = {
      {"a name that leads above", {{"aside", ".."}}, "", json::array(), {}},
      {"a name that leads back", {{"aside", "x/.."}}, "", json::array(), {}},
      {"the bucket itself", {{"aside", "."}}, "", json::array(), {}},
      {"a name no text", {{"aside", 7}, {"earlier", json::array({"index.json.invalid-3"})}}, "", json::array({"index.json.invalid-3"}),
       {}},
      {"a name an object", {{"aside", {{"a", 1}}}}, "", json::array(), {}},
      {"a mark that turns the text", {{"aside", "\u202eindex.json.invalid-9"}}, "", json::array(), {}},
      {"no earlier name is one",
       {{"aside", "/elsewhere/index.json.invalid-9"}, {"earlier", noise}},
       "index.json.invalid-9",
       json::array(),
       {}},
      {"each name once, the aside not again",
       {{"aside", "/elsewhere/index.json.invalid-9"}, {"earlier", earlier}},
       "index.json.invalid-9",
       json::array({"index.json.invalid-4", "index.json.invalid-4-100", "index.json.invalid-4-" + uuid}),
       {}},
      {"earlier no list", {{"aside", "index.json.invalid-9"}, {"earlier", "index.json.invalid-8"}}, "index.json.invalid-9",
       json::array(), {}},
      {"the rest in no shape",
       {{"cause", "burnt"}, {"listed", "3"}, {"unread", -1}, {"bucket", "other"}},
       "",
       json::array(),
       {{"cause", "damaged"}, {"listed", 0}, {"unread", 0}}},
      {"the rest as written",
       {{"cause", "incomplete"}, {"listed", 3}, {"unread", 1}},
       "",
       json::array(),
       {{"cause", "incomplete"}, {"listed", 3}, {"unread", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app([&](const fs::path& data) {
      lay_bucket_of_chats(data / "sessions" / "b1", R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])");
      write_file(data / "sessions" / "b1" / "index.rebuilt", c.record.dump());
    });
    const fs::path bucket = app.data_dir() / "sessions" / "b1";
    ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
    ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
    const auto told = rebuilt_events(app);
    ASSERT_EQ(told.size(), 1u);
    json expected = {{"bucket", "b1"}, {"folder", bucket.string()}, {"cause", "damaged"}, {"listed", 0}, {"unread", 0}};
    if (c.rest.is_object()) expected.update(c.rest);
    expected["aside"] = c.aside == "" ? "" : (bucket / c.aside.get<std::string>()).string();
    expected["earlier"] = json::array();
    for (const json& name : c.earlier) expected["earlier"].push_back((bucket / name.get<std::string>()).string());
    EXPECT_EQ(told[0], expected);
  }
}

// A rebuild that replaces a record not told yet naming what no list is kept
// under (a name tens of thousands of bytes long among them) names only the
// lists kept aside, and its record is one it can read back: the rebuild is
// told, where its record grew past what a record may hold and the rebuild
// went untold.
TEST(SessionsIndexFallsShort, ARebuildOverACraftedRecordIsToldNamingOnlyListsKeptAside) {
  const std::string long_name = "index.json.invalid-" + std::string(65'440 - 19, '7');
  for (const std::string& crafted : {long_name, std::string(65'440, 'x')}) {
    SCOPED_TRACE(crafted.substr(0, 20));
    const json older = {{"aside", ".."},
                        {"cause", "damaged"},
                        {"listed", 3},
                        {"unread", 0},
                        {"earlier", {crafted, "index.json.invalid-2"}}};
    ASSERT_LE(older.dump().size(), rebuild_record_cap_bytes);
    test::TestApp app([&](const fs::path& data) {
      lay_bucket_of_chats(data / "sessions" / "b1", "[damaged");
      write_file(data / "sessions" / "b1" / "index.rebuilt", older.dump());
    });
    const fs::path bucket = app.data_dir() / "sessions" / "b1";
    EXPECT_EQ(ok_value(app.call("sessions_list", {{"bucket", "b1"}})).size(), 3u);
    EXPECT_LE(read_file(bucket / "index.rebuilt").size(), rebuild_record_cap_bytes);
    ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
    ok_value(app.call("sessions_list", {{"bucket", "b1"}}));
    const auto told = rebuilt_events(app);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(read_file(told[0]["aside"].get<std::string>()), "[damaged");
    EXPECT_EQ(told[0]["earlier"], json::array({(bucket / "index.json.invalid-2").string()}));
  }
}

// The record of a rebuild is written so that it reads back whatever it
// names: what does not fit a record's cap goes, the oldest names of earlier
// asides first, then the way to its own aside, never its file's name; where
// a record past the cap was written, and never read.
TEST(SessionsIndexFallsShort, ARecordWrittenFitsTheCapItIsReadWith) {
  const std::string way(70'000, 'd');
  json earlier = json::array();
  for (int n = 8; n > 0; --n) earlier.push_back(std::string(9'000, static_cast<char>('a' + n)) + "/index.json.invalid-" + std::to_string(n));
  const struct {
    const char* name;
    json record;
    std::size_t earlier;  // the newest names kept
    std::string aside;
  } cases[] = {
      {"names past the cap", {{"aside", "/b/index.json.invalid-9"}, {"earlier", earlier}}, 7, "/b/index.json.invalid-9"},
      {"a way past the cap", {{"aside", "/" + way + "/index.json.invalid-9"}, {"earlier", earlier}}, 0,
       "index.json.invalid-9"},
      {"within the cap", {{"aside", "/b/index.json.invalid-9"}, {"earlier", {"index.json.invalid-1"}}}, 1,
       "/b/index.json.invalid-9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = rebuild_record_text(c.record);
    ASSERT_TRUE(text);
    EXPECT_LE(text->size(), rebuild_record_cap_bytes);
    const json written = json::parse(*text);
    EXPECT_EQ(written["aside"], c.aside);
    const json kept = written.value("earlier", json::array());
    EXPECT_EQ(kept.size(), c.earlier);
    for (std::size_t i = 0; i < std::min(kept.size(), c.earlier); ++i) EXPECT_EQ(kept[i], c.record["earlier"][i]);
  }
  EXPECT_FALSE(rebuild_record_text({{"aside", std::string(70'000, 'n')}}));
}

// A first look at the bucket's folder that the system fails (the folder or
// a chat the index leaves out cannot be read now: out of descriptors, a
// disk error) finds nothing short and leaves the look due: the next use
// lists the chats the index leaves out and tells it, where they stayed
// unlisted until the program started again.
TEST(SessionsIndexFallsShort, ALookTheSystemFailedIsMadeAgainByTheNextUse) {
  const struct {
    const char* name;
    const char* file;  // whose first open fails
    int error;
  } faults[] = {{"an unlisted chat", "c3.json", EIO}, {"the folder", "b1", EMFILE}};
  for (const auto& fault : faults) {
    for (const auto& [cmd, args] : bucket_uses("a1")) {
      SCOPED_TRACE(std::string(fault.name) + " " + cmd);
      test::TestApp app([&](const fs::path& data) {
        lay_bucket_of_chats(data / "sessions" / "b1", R"([{"id":"a1"},{"id":"b2"}])");
      });
      ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
      {
        test::FailingCalls failing(test::FileCall::open, fault.file, fault.error);
        const json reply = app.call(cmd, args);
        if (!reply.value("ok", false)) {
          EXPECT_EQ(failing.failed(), 1) << reply.dump();
        }
      }
      EXPECT_EQ(listed_before_the_use(app), (std::set<std::string>{"a1", "b2", "c3"}));
      const auto told = rebuilt_events(app);
      EXPECT_EQ(told.size(), 1u);
    }
  }
}

// A chat the system will never read (a bad sector), beside one the index
// leaves out, fails no list and no save of the bucket: each answers with the
// index as it stands, and the look is made again at each use, where every
// list and every save of the bucket failed for good on the unread chat.
TEST(SessionsIndexFallsShort, AChatUnreadForGoodFailsNoUseOfItsBucket) {
  for (const auto& [cmd, args] : bucket_uses("a1")) {
    SCOPED_TRACE(cmd);
    test::TestApp app([&](const fs::path& data) {
      lay_bucket_of_chats(data / "sessions" / "b1", R"([{"id":"a1"}])");
    });
    test::FailingCalls failing(test::FileCall::open, "c3.json", EIO, -1);
    for (int use = 0; use < 2; ++use) {
      const json reply = app.call(cmd, args);
      EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    }
    std::set<std::string> ids;
    for (const json& entry : ok_value(app.call("sessions_list", {{"bucket", "b1"}})))
      ids.insert(entry["id"].get<std::string>());
    EXPECT_TRUE(ids.contains("a1"));
    EXPECT_GE(failing.failed(), 2);
  }
}

// A use after the bucket's first look that finds the index gone, its
// rebuild failing on a chat unread, leaves the look due: the next list
// brings every chat back, where a save, delete or rename wrote an index of
// what it knew (the new chat, or none) and the rest stayed unlisted until
// the program started again.
TEST(SessionsIndexFallsShort, AUseThatFindsTheIndexGoneLeavesTheLookDueWhenItsRebuildFails) {
  for (const auto& [cmd, args] : bucket_uses("a1")) {
    SCOPED_TRACE(cmd);
    test::TestApp app([&](const fs::path& data) {
      lay_bucket_of_chats(data / "sessions" / "b1", R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])");
    });
    EXPECT_EQ(listed_before_the_use(app), (std::set<std::string>{"a1", "b2", "c3"}));
    fs::remove(app.data_dir() / "sessions" / "b1" / "index.json");
    {
      test::FailingCalls failing(test::FileCall::open, "c3.json", EIO, -1);
      (void)app.call(cmd, args);
    }
    EXPECT_EQ(listed_before_the_use(app), (std::set<std::string>{"a1", "b2", "c3"}));
  }
}

// A list of a bucket whose index is gone, whose rebuild fails (a chat the
// system will not read now) or whose folder cannot be looked at, says why,
// where it answered an empty list beside the chats on disk; once they read
// again the list holds all.
TEST(SessionsIndexFallsShort, AListOfAMissingIndexThatCannotBeRebuiltSaysWhy) {
  const struct {
    const char* file;  // whose opens fail
    int error;
    int times;
    const char* named;
  } faults[] = {{"c3.json", EIO, -1, "c3.json"}, {"b1", EACCES, 1, "b1: "}};
  for (const auto& fault : faults) {
    for (const auto& [cmd, args] : {std::pair<const char*, json>{"sessions_list", {{"bucket", "b1"}}},
                                    {"sessions_search", {{"bucket", "b1"}, {"query", "n"}}}}) {
      SCOPED_TRACE(std::string(fault.file) + " " + cmd);
      test::TestApp app([&](const fs::path& data) {
        lay_bucket_of_chats(data / "sessions" / "b1", R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])");
      });
      EXPECT_EQ(listed_before_the_use(app), (std::set<std::string>{"a1", "b2", "c3"}));
      fs::remove(app.data_dir() / "sessions" / "b1" / "index.json");
      {
        test::FailingCalls failing(test::FileCall::open, fault.file, fault.error, fault.times);
        const std::string said = err_value(app.call(cmd, args));
        EXPECT_NE(said.find(fault.named), std::string::npos) << said;
      }
      EXPECT_EQ(listed_before_the_use(app), (std::set<std::string>{"a1", "b2", "c3"}));
    }
  }
}

// A list while another call's rebuild of the bucket is under way takes no
// record of it: that rebuild may still fail (here its index cannot be put in
// place), and then never happened, where the list told it.
TEST(SessionsIndexFallsShort, AListDuringARebuildTellsNoneOfIt) {
  test::TestApp app([&](const fs::path& data) { lay_bucket_of_chats(data / "sessions" / "b1", "[]"); });
  ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  std::mutex mutex;
  std::condition_variable changed;
  bool at_index = false;
  bool go_on = false;
  json during;
  {
    // The rebuild's new index is written, its record too: it waits there.
    test::BeforeWriteStep step(test::WriteStep::sync, "index.tmp", [&] {
      std::unique_lock lock(mutex);
      at_index = true;
      changed.notify_all();
      changed.wait(lock, [&] { return go_on; });
    });
    test::FailingCalls failing(test::FileCall::rename, "index.json", EIO);
    const auto rebuilding = app.send("sessions_list", {{"bucket", "b1"}});
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return at_index; });
    }
    during = app.call("sessions_list", {{"bucket", "b1"}});
    {
      std::lock_guard lock(mutex);
      go_on = true;
    }
    changed.notify_all();
    // That rebuild failed: the list it answers is the index as it stands.
    EXPECT_EQ(ok_value(app.wait(rebuilding)), json::array());
  }
  EXPECT_EQ(ok_value(during), json::array());
  EXPECT_TRUE(rebuilt_events(app).empty());
}

// The folder is looked at once per process, at the bucket's first use (and
// while its index is missing), not at every list: an index emptied later in
// the same process lists as it stands, and the next process rebuilds it.
TEST(SessionsIndexFallsShort, TheFolderIsLookedAtOncePerProcess) {
  test::TestApp first([&](const fs::path& data) {
    lay_bucket_of_chats(data / "sessions" / "b1", R"([{"id":"a1"},{"id":"b2"},{"id":"c3"}])");
  });
  const fs::path bucket = first.data_dir() / "sessions" / "b1";
  EXPECT_EQ(ok_value(first.call("sessions_list", {{"bucket", "b1"}})).size(), 3u);
  write_file(bucket / "index.json", "[]");
  EXPECT_EQ(ok_value(first.call("sessions_list", {{"bucket", "b1"}})), json::array());
  // Missing, it is looked for again.
  fs::remove(bucket / "index.json");
  EXPECT_EQ(ok_value(first.call("sessions_list", {{"bucket", "b1"}})).size(), 3u);
  write_file(bucket / "index.json", "[]");
  test::TestApp next([&](const fs::path& data) {
    fs::create_directories(data / "sessions");
    fs::copy(bucket, data / "sessions" / "b1", fs::copy_options::recursive);
  });
  EXPECT_EQ(ok_value(next.call("sessions_list", {{"bucket", "b1"}})).size(), 3u);
}

// A bucket of 2,200 chats whose texts a list shows are as long as it keeps
// them (their list well past 8 MiB, as 12,000 chats with long titles make
// it) is rebuilt, listed whole, and takes new chats: the list's cap grows
// with the chats the folder holds.
TEST(SessionsIndexFallsShort, ThousandsOfChatsWithLongTitlesStayListable) {
  constexpr int count = 2'200;
  // Done bound: a list of this size is slow to make on a loaded machine.
  constexpr auto done = std::chrono::minutes(10);
  std::string title;
  for (std::size_t i = 0; i < max_title_chars; ++i) title += "\U0001F600";
  // Written out as \u0001 in the list: the most a list's text can take.
  const std::string escaped(max_title_chars, '\x01');
  const std::string document = json({{"title", title},
                                     {"mode", escaped},
                                     {"externalId", escaped},
                                     {"persona", {{"avatar", escaped}}},
                                     {"turns", json::array()}})
                                   .dump();
  test::TestApp app([&](const fs::path& data) {
    const fs::path bucket = data / "sessions" / "b1";
    fs::create_directories(bucket);
    for (int i = 0; i < count; ++i) write_file(bucket / ("c" + std::to_string(i) + ".json"), document);
  });
  const fs::path index = app.data_dir() / "sessions" / "b1" / "index.json";
  const json listed = ok_value(app.call("sessions_list", {{"bucket", "b1"}}, done));
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(listed[0]["title"], title);
  EXPECT_GT(fs::file_size(index), session_index_cap_bytes);
  ok_value(app.call("session_save",
                    {{"bucket", "b1"}, {"id", "new"}, {"meta", {{"title", title}}}, {"data", {{"title", "new"}}}},
                    done));
  // Read back from the disk.
  EXPECT_EQ(ok_value(app.call("sessions_list", {{"bucket", "b1"}}, done)).size(), static_cast<std::size_t>(count + 1));
}

// A rebuilt list takes of each chat what a list shows, of the kind it
// shows it, the texts cut as a rename cuts a title: however large the
// members of the chats, the list fits its cap.
TEST_F(Sessions, ARebuiltListTakesOfEachChatWhatTheListShows) {
  const std::string huge(5'000'000, 'x');
  ok_value(save("a1", {{"title", "a"}}, {{"title", huge}, {"mode", huge}, {"updatedAt", 2}}));
  ok_value(save(
      "b2", {{"title", "b"}},
      {{"title", json::array({huge})}, {"externalId", huge}, {"createdAt", huge}, {"persona", {{"avatar", huge}}}}));
  write_file(bucket_path() / "index.json", "[damaged");
  const std::string cut(200, 'x');
  EXPECT_EQ(list(), (json::array({{{"id", "a1"}, {"title", cut}, {"mode", cut}, {"updatedAt", 2}},
                                  {{"id", "b2"}, {"externalId", cut}, {"personaAvatar", cut}}})));
}

// A damaged index rebuilt, and a damaged chat saved anew, are each kept
// aside under a name of their own where the name of this second is taken:
// neither is replaced unkept, the rebuild's record names where the index
// went, and what stood at the taken names stays.
TEST_F(Sessions, ADamagedChatOrIndexIsKeptAsideUnderAFreeName) {
  ok_value(app.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  for (const std::string kind : {"full folder", "link", "fifo"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(bucket_path());
    ok_value(save("a1", {{"title", "first"}}, {{"title", "first"}}));
    write_file(bucket_path() / "a1.json", "{broken chat");
    write_file(bucket_path() / "index.json", "[broken index");
    test::take_aside_names(bucket_path() / "a1.json", kind);
    test::take_aside_names(bucket_path() / "index.json", kind);
    ok_value(save("a1", {{"title", "again"}}, {{"title", "again"}}));
    std::map<std::string, std::string> kept;
    for (const auto& e : fs::directory_iterator(bucket_path())) {
      if (e.symlink_status().type() == fs::file_type::regular) kept[read_file(e.path())] = e.path().string();
    }
    ASSERT_TRUE(kept.contains("{broken chat"));
    ASSERT_TRUE(kept.contains("[broken index"));
    EXPECT_EQ(list(), json::parse(R"([{"id":"a1","title":"again"}])"));
    json told;
    for (const json& m : app.host().messages()) {
      if (m["kind"] == "event" && m["event"] == "sessions-rebuilt") told = m["payload"];
    }
    EXPECT_EQ(told["aside"], kept["[broken index"]);
  }
}

// A chat the system fails to read while the index is rebuilt (out of
// descriptors) fails the call, naming it, and nothing is written: no chat is
// left out of the list for a passing fault.
TEST_F(Sessions, ARebuildThatCannotReadAChatWritesNothing) {
  ok_value(save("a1", {{"title", "first"}}, {{"title", "first"}}));
  ok_value(save("b2", {{"title", "second"}}, {{"title", "second"}}));
  write_file(bucket_path() / "index.json", "[oops");
  {
    test::FailingOpens failing("b2.json", EMFILE);
    EXPECT_EQ(err_value(app.call("sessions_list", {{"bucket", "b1"}})),
              "Okunamadı: " + (bucket_path() / "b2.json").string() + ": " + os_error_text(EMFILE));
  }
  EXPECT_EQ(read_file(bucket_path() / "index.json"), "[oops");
  EXPECT_EQ(list().size(), 2u);
  // One the system refuses to the app for good is left out and counted: the
  // others are listed.
  write_file(bucket_path() / "index.json", "[oops");
  test::FailingOpens refused("b2.json", EACCES, -1);
  EXPECT_EQ(list(), json::parse(R"([{"id":"a1","title":"first"}])"));
}

// A crafted deletions record of 155,000 ids: the next delete
// goes through it once (no pair of ids compared, no look at the folder per
// id), removes the recorded documents the index no longer lists, keeps a
// listed one, and answers in good time.
TEST_F(Sessions, ACraftedDeletionsRecordIsFinishedInOnePass) {
  ok_value(save("keep", {{"title", "listed"}}, {{"v", 1}}));
  ok_value(save("gone", {{"title", "deleted now"}}, {{"v", 2}}));
  std::vector<std::string> ids = test::crafted_deletion_ids();
  for (std::size_t i = 0; i < 50; ++i) write_file(bucket_path() / (ids[i * 3000] + ".json"), "{}");
  write_file(bucket_path() / (ids[7] + ".json.invalid-1"), "{}");
  ids.push_back("keep");
  json record = json(ids);
  ASSERT_LE(record.dump().size(), 1'048'576u);
  write_file(bucket_path() / "index.deleting", record.dump());
  // How long the record takes at its largest is the store records
  // benchmark's to say; here, that one delete finishes it whole.
  ok_value(app.call("session_delete", {{"bucket", "b1"}, {"id", "gone"}}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(bucket_path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"index.json", "index.lock", "keep.json"}));
  EXPECT_EQ(list(), json::parse(R"([{"id":"keep","title":"listed"}])"));
}

TEST_F(Sessions, RenameTrimsCutsAndUpdatesEntryAndDocument) {
  ok_value(save("a1", {{"title", "old"}, {"updatedAt", 3}}, {{"title", "old"}, {"m", 1}}));
  ok_value(app.call("session_rename", {{"bucket", "b1"}, {"id", "a1"}, {"title", " \t yeni  başlık\u3000\n"}}));
  EXPECT_EQ(index_file(), json::parse(R"([{"id":"a1","title":"yeni  başlık","updatedAt":3}])"));
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "a1"}})),
            json::parse(R"({"m":1,"title":"yeni  başlık"})"));

  std::string long_title;
  for (int i = 0; i < 250; ++i) long_title += "ğ";
  ok_value(app.call("session_rename", {{"bucket", "b1"}, {"id", "a1"}, {"title", long_title}}));
  const std::string stored = index_file()[0]["title"];
  EXPECT_EQ(stored.size(), 400u);  // 200 characters of two bytes
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "a1"}}))["title"], stored);
}

TEST_F(Sessions, RenameOfADocumentThatIsNoObjectOnlyChangesTheIndex) {
  ok_value(save("a1", json::object(), {{"v", 1}}));
  write_file(bucket_path() / "a1.json", "[1]");
  write_file(bucket_path() / "index.json", R"([{"id":"a1"},{"id":"a1","title":"x"},{"id":"b"}])");
  ok_value(app.call("session_rename", {{"bucket", "b1"}, {"id", "a1"}, {"title", "   "}}));
  EXPECT_EQ(index_file(), json::parse(R"([{"id":"a1","title":""},{"id":"a1","title":""},{"id":"b"}])"));
  EXPECT_EQ(read_file(bucket_path() / "a1.json"), "[1]");
  // Nothing saved: the index is written all the same.
  ok_value(app.call("session_rename", {{"bucket", "other"}, {"id", "zz"}, {"title", "t"}}));
  EXPECT_EQ(read_file(bucket_path("other") / "index.json"), "[]");
}

TEST_F(Sessions, ConcurrentSavesOfOneBucketKeepEveryEntry) {
  constexpr int count = 50;
  std::vector<std::int64_t> calls;
  for (int i = 0; i < count; ++i) {
    const std::string id = "s" + std::to_string(i);
    calls.push_back(app.send("session_save", {{"bucket", "b1"},
                                              {"id", id},
                                              {"meta", {{"title", id}, {"updatedAt", i}}},
                                              {"data", {{"messages", json::array({id, std::string(4096, 'x')})}}}}));
  }
  // Overlapping saves of one session as well.
  for (int i = 0; i < 10; ++i) {
    calls.push_back(app.send("session_save", {{"bucket", "b1"},
                                              {"id", "same"},
                                              {"meta", {{"n", i}}},
                                              {"data", {{"n", i}, {"pad", std::string(100'000, 'p')}}}}));
  }
  for (auto id : calls) ok_value(app.wait(id));

  const json index = index_file();
  std::set<std::string> ids;
  for (const json& e : index) ids.insert(e["id"].get<std::string>());
  EXPECT_EQ(index.size(), static_cast<std::size_t>(count + 1));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(count + 1));
  for (int i = 0; i < count; ++i) {
    const std::string id = "s" + std::to_string(i);
    EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", id}}))["messages"][0], id);
  }
  const json same = ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "same"}}));
  EXPECT_EQ(same["pad"].get<std::string>().size(), 100'000u);
  for (const auto& entry : fs::directory_iterator(bucket_path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// Deletes and renames sent at once with saves of the same bucket: each
// change stays, none undone by another call's write of the index.
TEST_F(Sessions, DeletesAndRenamesAmidSavesKeepEveryChange) {
  constexpr int count = 40;
  for (const std::string command : {"session_delete", "session_rename"}) {
    SCOPED_TRACE(command);
    const std::string bucket = command == "session_delete" ? "deleting" : "renaming";
    std::map<std::string, std::string> expected;
    json stored = json::array();
    for (int i = 0; i < count; ++i) {
      const std::string id = "old" + std::to_string(i);
      stored.push_back({{"id", id}, {"meta", {{"title", "old"}}}, {"data", {{"v", i}}}});
      if (command == "session_rename") expected[id] = "renamed";
    }
    ok_value(app.call("sessions_restore", {{"bucket", bucket}, {"sessions", stored}}));
    std::vector<std::int64_t> calls;
    for (int i = 0; i < count; ++i) {
      const std::string id = "new" + std::to_string(i);
      calls.push_back(app.send("session_save",
                               {{"bucket", bucket}, {"id", id}, {"meta", {{"title", "new"}}}, {"data", {{"v", i}}}}));
      expected[id] = "new";
      calls.push_back(app.send(command, {{"bucket", bucket}, {"id", "old" + std::to_string(i)}, {"title", "renamed"}}));
    }
    for (auto id : calls) ok_value(app.wait(id));
    std::map<std::string, std::string> titles;
    for (const json& entry : index_file(bucket)) titles[entry["id"].get<std::string>()] = entry.value("title", "");
    EXPECT_EQ(titles, expected);
  }
}

// Another program holding a bucket keeps each call waiting 30 s at most
// (times the slow-peer factor) from when it came, however many wait for it at once and whenever each
// came, and the answer says why. A purge of a bucket held so answers the
// same, and removes nothing.
TEST_F(Sessions, AWaitForABucketAnotherProgramHoldsIsBoundedForEachCall) {
  using std::chrono::steady_clock;
  const std::string purged = "u1234abcd-chat";
  ok_value(save("a1", {{"title", "t"}}, {{"v", 1}}));
  ok_value(save("p1", {{"title", "t"}}, {{"v", 1}}, purged));
  auto held = platform::FileLock::acquire(bucket_path() / "index.lock", std::chrono::milliseconds(0));
  auto held_purged = platform::FileLock::acquire(bucket_path(purged) / "index.lock", std::chrono::milliseconds(0));
  ASSERT_TRUE(held && held_purged);
  const auto held_message = [&](const std::string& bucket) {
    return "Yazılamadı: " + bucket_path(bucket).string() + " klasörünü başka bir program kilitli tutuyor.";
  };
  struct Sent {
    std::int64_t id;
    steady_clock::time_point at;
    std::string answer;
  };
  std::vector<Sent> calls;
  const auto send_save = [&](int i) {
    const auto at = steady_clock::now();
    calls.push_back(
        {app.send("session_save",
                  {{"bucket", "b1"}, {"id", "s" + std::to_string(i)}, {"meta", json::object()}, {"data", {{"v", i}}}}),
         at, held_message("b1")});
  };
  send_save(0);
  send_save(1);
  const auto purge_at = steady_clock::now();
  calls.push_back({app.send("sessions_purge", {{"prefix", "u1234abcd-"}}), purge_at, held_message(purged)});
  // One that comes while the others wait behind the lock.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  send_save(2);
  const auto wait = platform::for_slow_peers(std::chrono::seconds(30));
  for (const Sent& call : calls) {
    EXPECT_EQ(err_value(app.wait(call.id, wait + std::chrono::seconds(90))), call.answer);
    // Not before its own wait, nor long after: each waits on its own.
    EXPECT_GE(steady_clock::now() - call.at, wait);
    EXPECT_LT(steady_clock::now() - call.at, wait + std::chrono::seconds(10));
  }
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(list(purged).size(), 1u);
  EXPECT_TRUE(fs::exists(bucket_path(purged) / "p1.json"));
}

// Many sessions saved in one call: each as session_save saves it.
class SessionsRestore : public Sessions {
 protected:
  static json record(const std::string& id, const json& meta, const json& data) {
    return {{"id", id}, {"meta", meta}, {"data", data}};
  }
  json restore(const json& sessions, const std::string& bucket = "b1") {
    return app.call("sessions_restore", {{"bucket", bucket}, {"sessions", sessions}});
  }
};

TEST_F(SessionsRestore, SavesEveryDocumentAndItsEntryInOrder) {
  ok_value(save("a1", {{"title", "old"}}, {{"v", 0}}));
  ok_value(save("k1", {{"title", "kept"}}, {{"v", 0}}));
  EXPECT_EQ(ok_value(restore(json::array({record("b2", {{"title", "two"}, {"updatedAt", 2}}, {{"v", 2}}),
                                          record("a1", {{"title", "one"}, {"id", "zzz"}}, {{"v", 1}}),
                                          record("c3", json::object(), {{"v", nullptr}})}))),
            nullptr);
  // The entries of the call replace those of their ids and follow the rest,
  // each with the id it was saved under.
  EXPECT_EQ(index_file(), json::parse(R"([{"id":"k1","title":"kept"},{"id":"b2","title":"two","updatedAt":2},)"
                                      R"({"id":"a1","title":"one"},{"id":"c3"}])"));
  EXPECT_EQ(read_file(bucket_path() / "a1.json"), R"({"v":1})");
  EXPECT_EQ(read_file(bucket_path() / "b2.json"), R"({"v":2})");
  EXPECT_EQ(read_file(bucket_path() / "c3.json"), R"({"v":null})");
  EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", "b2"}})), json::parse(R"({"v":2})"));

  // One id twice in a call: the later one stands, with one entry.
  ok_value(restore(json::array({record("d4", {{"n", 1}}, {{"v", 1}}), record("d4", {{"n", 2}}, {{"v", 2}})})));
  EXPECT_EQ(read_file(bucket_path() / "d4.json"), R"({"v":2})");
  EXPECT_EQ(index_file().back(), json::parse(R"({"id":"d4","n":2})"));
  EXPECT_EQ(index_file().size(), 5u);

  // Nothing to save writes nothing, not even the bucket's folder.
  EXPECT_EQ(ok_value(restore(json::array(), "b9")), nullptr);
  EXPECT_FALSE(fs::exists(bucket_path("b9")));
  for (const auto& entry : fs::directory_iterator(bucket_path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// Whatever session_save refuses for one session refuses the whole call,
// before anything is written.
TEST_F(SessionsRestore, BadInputIsRefusedBeforeAnythingIsWritten) {
  const json good = record("a1", {{"title", "t"}}, {{"v", 1}});
  json too_many = json::array();
  for (std::size_t i = 0; i <= max_restore_sessions; ++i)
    too_many.push_back(record("s" + std::to_string(i), json::object(), {{"v", 1}}));
  const std::string prefix = "invalid args `sessions` for command `sessions_restore`: ";
  struct Case {
    json args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"bucket", "B1"}, {"sessions", json::array({good})}}, "Geçersiz kimlik."},
      {{{"bucket", "b1"}, {"sessions", json::array({good, record("A2", json::object(), {{"v", 1}})})}},
       "Geçersiz kimlik."},
      {{{"bucket", "b1"}, {"sessions", json::array({good, record("index", json::object(), {{"v", 1}})})}},
       "Geçersiz kimlik."},
      {{{"bucket", "b1"}, {"sessions", json::array({good, record(std::string(65, 'a'), json::object(), {{"v", 1}})})}},
       "Geçersiz kimlik."},
      {{{"bucket", "b1"}, {"sessions", json::array({good, record("b2", json::array(), {{"v", 1}})})}},
       "Geçersiz oturum bilgisi."},
      {{{"bucket", "b1"}, {"sessions", json::array({good, record("b2", nullptr, {{"v", 1}})})}},
       "Geçersiz oturum bilgisi."},
      {{{"bucket", "b1"}, {"sessions", json::array({good, record("b2", json::object(), json::array())})}},
       "Geçersiz oturum verisi."},
      {{{"bucket", "b1"}, {"sessions", json::array({good, record("b2", json::object(), nullptr)})}},
       "Geçersiz oturum verisi."},
      {{{"bucket", "b1"}}, prefix + "missing required key sessions"},
      {{{"sessions", json::array({good})}},
       "invalid args `bucket` for command `sessions_restore`: missing required key bucket"},
      {{{"bucket", "b1"}, {"sessions", good}}, prefix + "invalid type: map, expected a sequence"},
      {{{"bucket", "b1"}, {"sessions", json::array({good, "b2"})}},
       prefix + "invalid type: string \"b2\", expected struct StoredSession"},
      {{{"bucket", "b1"}, {"sessions", json::array({good, {{"id", "b2"}, {"meta", json::object()}}})}},
       prefix + "missing field `data`"},
      {{{"bucket", "b1"},
        {"sessions", json::array({good, {{"id", 2}, {"meta", json::object()}, {"data", {{"v", 1}}}}})}},
       prefix + "invalid type: integer `2`, expected a string"},
      {{{"bucket", "b1"}, {"sessions", too_many}}, prefix + "invalid length 1001, expected at most 1000 sessions"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err_value(app.call("sessions_restore", c.args)), c.message) << c.args.dump().substr(0, 200);
  }
  EXPECT_FALSE(fs::exists(app.data_dir() / "sessions"));
  // The most a call may carry is saved.
  too_many.erase(too_many.end() - 1);
  EXPECT_EQ(ok_value(restore(too_many)), nullptr);
  EXPECT_EQ(index_file().size(), max_restore_sessions);
}

// A write that fails stops the call there: what was written before it is
// listed, what comes after it is not touched.
TEST_F(SessionsRestore, AFailedWriteKeepsWhatWasSavedBeforeIt) {
  ok_value(save("c3", {{"title", "old"}}, {{"v", "old"}}));
  const std::string too_big(67'108'864 - 7, 'a');
  EXPECT_EQ(err_value(restore(json::array({record("a1", {{"title", "one"}}, {{"v", 1}}),
                                           record("b2", {{"title", "big"}}, {{"v", too_big}}),
                                           record("c3", {{"title", "new"}}, {{"v", "new"}})}))),
            "Veri çok büyük.");
  EXPECT_EQ(index_file(), json::parse(R"([{"id":"c3","title":"old"},{"id":"a1","title":"one"}])"));
  EXPECT_EQ(read_file(bucket_path() / "a1.json"), R"({"v":1})");
  EXPECT_FALSE(fs::exists(bucket_path() / "b2.json"));
  EXPECT_EQ(read_file(bucket_path() / "c3.json"), R"({"v":"old"})");
  // Documents are made several at a time: what was made past the failure goes.
  for (const auto& entry : fs::directory_iterator(bucket_path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }

  // The first write failing leaves the index as it was.
  const std::string before = read_file(bucket_path() / "index.json");
  EXPECT_EQ(err_value(restore(json::array({record("d4", json::object(), {{"v", too_big}})}))), "Veri çok büyük.");
  EXPECT_EQ(read_file(bucket_path() / "index.json"), before);
}

// A restore and saves of the same bucket at once lose no entry.
TEST_F(SessionsRestore, OverlapsWithSavesOfTheSameBucket) {
  json sessions = json::array();
  for (int i = 0; i < 40; ++i) sessions.push_back(record("r" + std::to_string(i), {{"n", i}}, {{"n", i}}));
  std::vector<std::int64_t> calls;
  calls.push_back(app.send("sessions_restore", {{"bucket", "b1"}, {"sessions", sessions}}));
  for (int i = 0; i < 20; ++i) {
    const std::string id = i % 2 == 0 ? "s" + std::to_string(i) : "r" + std::to_string(i);
    calls.push_back(
        app.send("session_save", {{"bucket", "b1"}, {"id", id}, {"meta", {{"n", -i}}}, {"data", {{"n", -i}}}}));
  }
  calls.push_back(app.send("sessions_restore", {{"bucket", "b1"}, {"sessions", sessions}}));
  for (auto id : calls) ok_value(app.wait(id));
  std::set<std::string> ids;
  for (const json& e : index_file()) {
    const std::string id = e["id"].get<std::string>();
    EXPECT_TRUE(ids.insert(id).second) << "two entries of " << id;
    // Every entry describes the document stored under its id.
    EXPECT_EQ(e["n"], ok_value(app.call("session_load", {{"bucket", "b1"}, {"id", id}}))["n"]) << id;
  }
  EXPECT_EQ(ids.size(), 50u);
}

// An index that would pass its cap refuses the call before anything is
// written: no document stays behind that the index does not list.
TEST_F(SessionsRestore, AnIndexPastItsCapIsRefusedBeforeAnyDocument) {
  ok_value(save("a1", {{"title", "old"}}, {{"v", "old"}}));
  const std::string before = read_file(bucket_path() / "index.json");
  // Three entries of 3 MiB make an index past 8 MiB; each alone would fit.
  const json big = {{"title", std::string(3 * 1024 * 1024, 't')}};
  // Two of them stored already: one more passes the cap, though the new
  // entries alone would not.
  ok_value(restore(json::array({record("x1", big, {{"v", 1}}), record("x2", big, {{"v", 2}})}), "full"));
  const std::string full_before = read_file(bucket_path("full") / "index.json");
  struct Case {
    std::string command;
    json args;
    std::vector<std::string> unwritten;
    int listed;  // chats the refused list would have held
  };
  const std::vector<Case> cases = {
      {"sessions_restore",
       {{"bucket", "b1"},
        {"sessions", json::array({record("a1", big, {{"v", "new"}}), record("b2", big, {{"v", 2}}),
                                  record("c3", big, {{"v", 3}})})}},
       {"b2", "c3"},
       3},
      {"session_save",
       {{"bucket", "b2"}, {"id", "d4"}, {"meta", {{"pad", std::string(8 * 1024 * 1024, 'p')}}}, {"data", {{"v", 4}}}},
       {"d4"},
       1},
      {"sessions_restore", {{"bucket", "full"}, {"sessions", json::array({record("e5", big, {{"v", 5}})})}}, {"e5"}, 3},
      {"session_save", {{"bucket", "full"}, {"id", "f6"}, {"meta", big}, {"data", {{"v", 6}}}}, {"f6"}, 3},
  };
  for (const auto& c : cases) {
    // The refusal names the list and why.
    const std::string refusal = err_value(app.call(c.command, c.args));
    const std::string index = (bucket_path(c.args["bucket"]) / "index.json").string();
    EXPECT_TRUE(refusal.starts_with("Yazılamadı: " + index + ": the list of " + std::to_string(c.listed) +
                                    " chats would take "))
        << refusal;
    EXPECT_TRUE(refusal.ends_with(" bytes, more than the 8388608 bytes this folder's list may hold")) << refusal;
    for (const auto& id : c.unwritten) {
      EXPECT_FALSE(fs::exists(bucket_path(c.args["bucket"]) / (id + ".json"))) << id;
    }
    EXPECT_FALSE(fs::exists(bucket_path(c.args["bucket"]) / "index.restore")) << c.command;
  }
  EXPECT_EQ(read_file(bucket_path() / "a1.json"), R"({"v":"old"})");
  EXPECT_EQ(read_file(bucket_path() / "index.json"), before);
  EXPECT_EQ(read_file(bucket_path("full") / "index.json"), full_before);
  ok_value(save("g7", {{"title", "small"}}, {{"v", 7}}, "full"));
}

// A restore whose index cannot be written keeps its record: once the index
// can be written, its documents are listed.
TEST_F(SessionsRestore, ARestoreWhoseIndexWriteFailsIsListedOnceTheIndexCanBeWritten) {
  ok_value(save("k1", {{"title", "kept"}}, {{"v", 0}}));
  {
    // The index's temporary file cannot be put in place.
    test::FailingCalls failing(test::FileCall::rename, "index.tmp", EIO, -1);
    const json reply = err_value(restore(
        json::array({record("a1", {{"title", "one"}}, {{"v", 1}}), record("b2", {{"title", "two"}}, {{"v", 2}})})));
    EXPECT_TRUE(reply.get<std::string>().starts_with("Yazılamadı: ")) << reply;
  }
  EXPECT_EQ(read_file(bucket_path() / "a1.json"), R"({"v":1})");
  EXPECT_TRUE(fs::exists(bucket_path() / "index.restore"));

  std::set<std::string> ids;
  for (const json& entry : list()) ids.insert(entry["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{"k1", "a1", "b2"}));
  EXPECT_FALSE(fs::exists(bucket_path() / "index.restore"));
}

// A record planted where a restore keeps its own is never read through a
// link.
TEST_F(SessionsRestore, ARecordThatIsNoPlainFileIsNeverApplied) {
  ok_value(save("a1", {{"title", "mine"}}, {{"v", 1}}));
  // A record elsewhere that would retitle a1 were it read.
  const fs::path planted = app.root() / "planted.restore";
  write_file(planted, json{{"entries", json::array({{{"id", "a1"}, {"title", "planted"}}})},
                           {"written", {{"a1", sha256_hex(R"({"v":1})")}}}}
                          .dump());
  fs::create_symlink(planted, bucket_path() / "index.restore");
  EXPECT_EQ(list()[0]["title"], "mine");
  EXPECT_FALSE(fs::exists(fs::symlink_status(bucket_path() / "index.restore")));
  EXPECT_TRUE(fs::exists(planted));
}

// A record, or one of its documents, that the system fails to read for a
// passing fault (out of descriptors, a disk error) is kept, not taken for a
// broken one: the change fails and the next use finishes the restore.
TEST_F(SessionsRestore, ARecordThatFailsToReadIsKeptForTheNextUse) {
  for (const auto& [failing, error] : std::vector<std::pair<std::string, int>>{
           {"index.restore", EMFILE}, {"index.restore", EIO}, {"a1.json", EMFILE}, {"a1.json", EIO}}) {
    SCOPED_TRACE(failing + " " + os_error_text(error));
    ok_value(save("a1", {{"title", "mine"}}, {{"v", 1}}));
    write_file(bucket_path() / "index.restore", json{{"entries", json::array({{{"id", "a1"}, {"title", "restored"}}})},
                                                     {"written", {{"a1", sha256_hex(R"({"v":1})")}}}}
                                                    .dump());
    {
      test::FailingOpens fails(failing, error);
      EXPECT_EQ(err_value(save("b2", json::object(), {{"v", 2}})),
                "Okunamadı: " + (bucket_path() / failing).string() + ": " + os_error_text(error));
      EXPECT_EQ(fails.failed(), 1);
    }
    EXPECT_TRUE(fs::exists(bucket_path() / "index.restore"));
    ok_value(save("b2", json::object(), {{"v", 2}}));
    EXPECT_FALSE(fs::exists(bucket_path() / "index.restore"));
    const json index = index_file();
    const auto a1 = std::find_if(index.begin(), index.end(), [](const json& e) { return e["id"] == "a1"; });
    ASSERT_NE(a1, index.end());
    EXPECT_EQ((*a1)["title"], "restored");
  }
}

// The point of a restore is one index write for all its sessions.
TEST_F(SessionsRestore, WritesTheIndexOnce) {
  ok_value(save("k1", {{"title", "kept"}}, {{"v", 0}}));
  test::FileEvents moves(bucket_path(), test::FileEvent::moved_into);
  json sessions = json::array();
  for (int i = 0; i < 12; ++i) sessions.push_back(record("r" + std::to_string(i), {{"n", i}}, {{"v", i}}));
  ok_value(restore(sessions));
  const std::vector<std::string> names = moves.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "index.json"), 1);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("r"); }), 12);
  EXPECT_EQ(index_file().size(), 13u);
}

// The data folder of a driver started with xdg_env(dir).
fs::path driver_data_dir(const TempDir& dir) { return dir.path() / "data" / std::string(config::identifier); }

// Two processes on one data folder all the same (beside a program that does
// not take the data folder's lock) saving into one bucket at once: every
// save that answers ok is listed.
TEST(SessionsAcrossProcesses, SavesOfTwoProcessesKeepEveryEntry) {
  constexpr int per_process = 40;
  TempDir dir;
  std::vector<std::unique_ptr<DriverProcess>> drivers;
  for (int p = 0; p < 2; ++p) {
    drivers.push_back(std::make_unique<DriverProcess>(xdg_env(dir), std::vector<std::string>{},
                                                      std::vector<std::string>{}, test::shared_data_driver()));
  }
  for (int i = 0; i < per_process; ++i) {
    for (int p = 0; p < 2; ++p) {
      const std::string id = "p" + std::to_string(p) + "-" + std::to_string(i);
      drivers[static_cast<std::size_t>(p)]->send(
          {{"id", i},
           {"cmd", "session_save"},
           {"args", {{"bucket", "b1"}, {"id", id}, {"meta", {{"title", id}}}, {"data", {{"v", id}}}}}});
    }
  }
  for (auto& driver : drivers) {
    // Answered in any order.
    for (int i = 0; i < per_process; ++i) {
      const auto reply = driver->read_message();
      ASSERT_TRUE(reply);
      EXPECT_EQ((*reply)["ok"], true) << reply->dump();
    }
  }
  const json index = json::parse(read_file(driver_data_dir(dir) / "sessions" / "b1" / "index.json"));
  std::set<std::string> ids;
  for (const json& entry : index) ids.insert(entry["id"].get<std::string>());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * per_process));
  EXPECT_EQ(index.size(), static_cast<std::size_t>(2 * per_process));
}

// A restore whose process is killed part way is finished at the next use of
// its bucket: every document it wrote is listed with its own entry, a chat
// it did not reach keeps its old entry, and no temporary file stays. So too
// where the data folder was copied in between (every file a new one).
TEST(SessionsAcrossProcesses, ARestoreKilledPartWayIsFinishedAtTheNextUse) {
  constexpr int count = 120;
  const std::string pad(40'000, 'x');
  enum class Case { empty, over_stored, copied };
  for (const Case kind : {Case::empty, Case::over_stored, Case::copied}) {
    const bool over_stored = kind != Case::empty;
    SCOPED_TRACE(kind == Case::empty ? "into an empty bucket" : kind == Case::copied ? "copied" : "over stored chats");
    TempDir first_dir;
    TempDir copy_dir;
    const TempDir& dir = kind == Case::copied ? copy_dir : first_dir;
    fs::path bucket = driver_data_dir(first_dir) / "sessions" / "b1";
    const auto doc_of = [&](int i) { return bucket / ("c" + std::to_string(i) + ".json"); };
    if (over_stored) {
      json index = json::array();
      for (int i = 0; i < count; ++i) {
        write_file(doc_of(i), R"({"title":"old"})");
        index.push_back({{"id", "c" + std::to_string(i)}, {"title", "old"}});
      }
      write_file(bucket / "index.json", index.dump());
    }
    json sessions = json::array();
    for (int i = 0; i < count; ++i) {
      sessions.push_back(
          {{"id", "c" + std::to_string(i)}, {"meta", {{"title", "new"}}}, {"data", {{"title", "new"}, {"pad", pad}}}});
    }
    const auto title_of = [&](int i) {
      auto text = platform::read_whole_file(doc_of(i));
      const auto doc = text ? parse_json(*text) : std::nullopt;
      return doc && doc->is_object() ? doc->value("title", "") : std::string();
    };
    {
      // Each flush slowed a little, so that the kill always comes part way.
      DriverProcess restoring(
          xdg_env(first_dir), {},
          {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=20000"});
      restoring.send({{"id", 1}, {"cmd", "sessions_restore"}, {"args", {{"bucket", "b1"}, {"sessions", sessions}}}});
      ASSERT_TRUE(test::eventually([&] { return title_of(2) == "new"; }));
      restoring.signal(SIGKILL);
      ASSERT_EQ(restoring.wait_exit(), -SIGKILL);
    }
    if (kind == Case::copied) {
      // As a backup or a move to another disk copies it: new files throughout.
      fs::create_directories(driver_data_dir(copy_dir).parent_path());
      fs::copy(driver_data_dir(first_dir), driver_data_dir(copy_dir), fs::copy_options::recursive);
      bucket = driver_data_dir(copy_dir) / "sessions" / "b1";
    }
    ASSERT_NE(title_of(count - 1), "new") << "the restore ended before it was killed";
    ASSERT_TRUE(fs::exists(bucket / "index.restore"));
    write_file(bucket / "c0.tmp", R"({"title":"half wr)");

    DriverProcess next(xdg_env(dir));
    const json listed = ok_value(next.call("sessions_list", {{"bucket", "b1"}}));
    std::map<std::string, std::string> titles;
    for (const json& entry : listed) titles[entry["id"].get<std::string>()] = entry.value("title", "");
    int restored = 0;
    for (int i = 0; i < count; ++i) {
      const std::string id = "c" + std::to_string(i);
      const std::string title = title_of(i);
      if (title.empty()) {
        EXPECT_FALSE(titles.contains(id)) << id;
        continue;
      }
      EXPECT_EQ(titles[id], title) << id;
      restored += title == "new" ? 1 : 0;
    }
    EXPECT_GE(restored, 3);
    EXPECT_LT(restored, count);
    EXPECT_EQ(titles.size(), static_cast<std::size_t>(over_stored ? count : restored));
    for (const auto& entry : fs::directory_iterator(bucket)) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    EXPECT_FALSE(fs::exists(bucket / "index.restore"));
  }
}

// A rename killed before each step that changes or flushes the bucket's
// files (every fsync, rename and unlink it makes): the next process lists
// the chat under the title its document holds, old or new, and leaves no
// record of the rename; the bucket's next change leaves no temporary file.
TEST(SessionsAcrossProcesses, ARenameKilledAtAnyStepLeavesTheListAndTheChatAgreeing) {
  TempDir dir;
  const fs::path bucket = driver_data_dir(dir) / "sessions" / "b1";
  const json rename_args = {{"bucket", "b1"}, {"id", "c1"}, {"title", "new"}};
  std::set<std::string> seen;
  // strace counts each system call on its own: the Nth of one kind.
  for (const std::string calls : {"fsync,fdatasync", "rename,renameat,renameat2", "unlink,unlinkat"}) {
    int steps = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE("killed before " + calls + " " + std::to_string(step));
      fs::remove_all(bucket);
      write_file(bucket / "c1.json", R"({"title":"old","turns":[1,2]})");
      write_file(bucket / "index.json", R"([{"id":"c1","title":"old"}])");
      json reply;
      {
        DriverProcess renaming(xdg_env(dir), {},
                               {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                                "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(step)});
        reply = renaming.call("session_rename", rename_args);
        if (reply.is_null()) {
          ASSERT_EQ(renaming.wait_exit(), -SIGKILL);
        }
      }
      // The next process on the data folder.
      test::TestApp next([&](const fs::path& data) {
        fs::create_directories(data / "sessions");
        fs::copy(bucket, data / "sessions" / "b1", fs::copy_options::recursive);
      });
      const fs::path copy = next.data_dir() / "sessions" / "b1";
      const json listed = ok_value(next.call("sessions_list", {{"bucket", "b1"}}));
      const json chat = ok_value(next.call("session_load", {{"bucket", "b1"}, {"id", "c1"}}));
      ASSERT_EQ(listed.size(), 1u) << listed.dump();
      EXPECT_EQ(listed[0]["title"], chat["title"]);
      EXPECT_EQ(chat["turns"], json::array({1, 2}));
      seen.insert(chat["title"].get<std::string>());
      EXPECT_FALSE(fs::exists(copy / "index.renaming"));
      // What a write cut short left goes with the bucket's next change.
      ok_value(
          next.call("session_save", {{"bucket", "b1"}, {"id", "c2"}, {"meta", json::object()}, {"data", {{"v", 2}}}}));
      for (const auto& entry : fs::directory_iterator(copy)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
      }
      if (!reply.is_null()) {
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(chat["title"], "new");
        steps = step - 1;
        break;
      }
    }
    EXPECT_GE(steps, 2) << calls << ": the rename was never cut part way";
  }
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// A rebuild of a damaged list killed before any of its flushes, renames or
// removals, an earlier rebuild's record not told yet beside it: the next
// process lists every chat and tells once, naming the lists kept aside
// that stand, the earlier one among them, and nothing it names is gone.
TEST(SessionsAcrossProcesses, ARebuildKilledAtAnyStepIsToldOnceNamingWhatWasKeptAside) {
  TempDir dir;
  const fs::path bucket = driver_data_dir(dir) / "sessions" / "b1";
  const json earlier = {{"aside", "index.json.invalid-1"}, {"cause", "damaged"}, {"listed", 3}, {"unread", 1}};
  for (const std::string calls : {"fsync,fdatasync", "rename,renameat,renameat2", "unlink,unlinkat"}) {
    int steps = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE("killed before " + calls + " " + std::to_string(step));
      fs::remove_all(bucket);
      lay_bucket_of_chats(bucket, "[damaged");
      write_file(bucket / "index.json.invalid-1", "[older");
      write_file(bucket / "index.rebuilt", earlier.dump());
      json reply;
      {
        DriverProcess listing(xdg_env(dir), {},
                              {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                               "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(step)});
        reply = listing.call("sessions_list", {{"bucket", "b1"}});
        if (reply.is_null()) {
          ASSERT_EQ(listing.wait_exit(), -SIGKILL);
        }
      }
      test::TestApp next([&](const fs::path& data) {
        fs::create_directories(data / "sessions");
        fs::copy(bucket, data / "sessions" / "b1", fs::copy_options::recursive);
      });
      ok_value(next.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
      std::set<std::string> ids;
      for (const json& entry : ok_value(next.call("sessions_list", {{"bucket", "b1"}})))
        ids.insert(entry["id"].get<std::string>());
      ok_value(next.call("sessions_list", {{"bucket", "b1"}}));
      EXPECT_EQ(ids, (std::set<std::string>{"a1", "b2", "c3"}));
      const auto told = rebuilt_events(next);
      EXPECT_EQ(told.size(), 1u);
      if (told.size() == 1) {
        std::vector<std::string> named;
        if (told[0]["aside"] != "") named.push_back(told[0]["aside"]);
        for (const json& name : told[0].value("earlier", json::array())) named.push_back(name);
        std::set<std::string> held;
        for (const std::string& name : named) {
          EXPECT_TRUE(fs::exists(name)) << name;
          held.insert(read_file(name));
        }
        EXPECT_TRUE(held.contains("[older")) << told[0].dump();
      }
      if (!reply.is_null()) {
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        steps = step - 1;
        break;
      }
    }
    EXPECT_GE(steps, 1) << calls << ": the rebuild was never cut part way";
  }
}

// A purge that comes while a save of a purged bucket is under way (each
// flush slowed to a second): once both have answered, nothing stored before
// the purge is left, and no entry without its document; a save sent after
// the purge makes a fresh bucket.
TEST(SessionsAcrossProcesses, APurgeDuringASaveLeavesNothingOfTheBucketBehind) {
  const std::string prefix = "u0123abcd-";
  TempDir dir;
  const fs::path bucket = driver_data_dir(dir) / "sessions" / (prefix + "chat");
  json index = json::array();
  for (int i = 0; i < 50; ++i) {
    const std::string id = "c" + std::to_string(i);
    write_file(bucket / (id + ".json"), R"({"title":"purged"})");
    index.push_back({{"id", id}, {"title", "purged"}});
  }
  write_file(bucket / "index.json", index.dump());
  DriverProcess driver(
      xdg_env(dir), {},
      {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=1000000"});
  const auto save = [&](int id, const std::string& chat) {
    driver.send(
        {{"id", id},
         {"cmd", "session_save"},
         {"args", {{"bucket", prefix + "chat"}, {"id", chat}, {"meta", {{"title", chat}}}, {"data", {{"v", chat}}}}}});
  };
  save(1, "saved");
  // Its document is in place; the flush of its folder and the index are to come.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(bucket / "saved.json"); }));
  driver.send({{"id", 2}, {"cmd", "sessions_purge"}, {"args", {{"prefix", prefix}}}});
  for (int answered = 0; answered < 2; ++answered) {
    const auto reply = driver.read_message(std::chrono::seconds(120));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  }
  // Every entry listed, each with its document; the ids each stage allows.
  const auto stored = [&] {
    std::set<std::string> ids;
    if (!fs::exists(bucket)) return ids;
    for (const json& entry : json::parse(read_file(bucket / "index.json"))) {
      const std::string id = entry["id"].get<std::string>();
      EXPECT_EQ(read_file(bucket / (id + ".json")), json({{"v", id}}).dump()) << id;
      ids.insert(id);
    }
    return ids;
  };
  const std::set<std::string> after_purge = stored();
  EXPECT_TRUE(after_purge.empty() || after_purge == std::set<std::string>{"saved"});
  save(3, "later");
  const auto reply = driver.read_message(std::chrono::seconds(120));
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  std::set<std::string> expected = after_purge;
  expected.insert("later");
  EXPECT_EQ(stored(), expected);
}

// A purge in one process that holds the bucket's lock while another folder,
// whose own lock another program holds, is put at the bucket's name (the
// purge's open again of the bucket's folder held slowed so that it comes
// after): the purge removes nothing from it, nor from the folder it held,
// put aside, and fails naming the bucket.
TEST(SessionsAcrossProcesses, APurgeRemovesNothingFromAnotherFolderPutAtTheBucketsName) {
  const std::string prefix = "u0123abcd-";
  TempDir dir;
  const fs::path bucket = driver_data_dir(dir) / "sessions" / (prefix + "chat");
  const fs::path aside = bucket.parent_path() / "put.aside";
  write_file(bucket / "a.json", json("a").dump());
  write_file(bucket / "index.json", R"([{"id":"a"}])");
  DriverProcess purger(xdg_env(dir), {},
                       {"strace", "-f", "-qq", "-o", "/dev/null", "-P", bucket.string(), "-e", "trace=openat", "-e",
                        "inject=openat:delay_enter=2000000"});
  purger.send({{"id", 1}, {"cmd", "sessions_purge"}, {"args", {{"prefix", prefix}}}});
  // The purge holds the bucket and, its lock checked, is opening the folder
  // held again (by its descriptor: ".").
  ASSERT_TRUE(test::eventually([&] {
    if (!test::opening(purger.pid(), ".")) return false;
    const auto taken = platform::FileLock::acquire(bucket / "index.lock", std::chrono::milliseconds(0));
    return !taken && taken.error() == EWOULDBLOCK;
  }));
  fs::rename(bucket, aside);
  write_file(bucket / "b.json", json("b").dump());
  write_file(bucket / "index.json", R"([{"id":"b"}])");
  const auto other = platform::FileLock::acquire(bucket / "index.lock", std::chrono::milliseconds(0));
  ASSERT_TRUE(other);

  const auto reply = purger.read_message(std::chrono::seconds(60));
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], false) << reply->dump();
  EXPECT_EQ((*reply)["value"], "Silinemedi: " + bucket.string() + ": " + os_error_text(EXDEV)) << reply->dump();
  EXPECT_EQ(read_file(bucket / "b.json"), json("b").dump());
  EXPECT_EQ(read_file(bucket / "index.json"), R"([{"id":"b"}])");
  EXPECT_TRUE(fs::exists(bucket / "index.lock"));
  EXPECT_EQ(read_file(aside / "a.json"), json("a").dump());
  EXPECT_EQ(read_file(aside / "index.json"), R"([{"id":"a"}])");
}

// A purge in one process (each removal slowed to a quarter second) while
// other processes, one every quarter second, each save a new chat into the
// bucket: the purge and the saves take turns. The purge answers ok;
// afterwards every chat is whole, listed with its document or gone with it,
// and a save sent after the purge answered is kept.
// A bucket's folder that is a link leads to a folder whose lock this driver
// does not hold (another driver's bucket): no save, delete, rename or
// rebuild of its list takes its lock, tidies, writes or removes anything there.
TEST(SessionsAcrossProcesses, NothingIsWrittenOrRemovedThroughABucketFolderThatIsALink) {
  TempDir dir;
  TempDir others;
  const fs::path data = dir / "data" / std::string(config::identifier);
  const fs::path bucket = data / "sessions" / "b1";
  const fs::path elsewhere = others / "b1";
  write_file(elsewhere / "index.json", "{");
  write_file(elsewhere / "x.json.tmp", "theirs");
  fs::create_directories(bucket.parent_path());
  fs::create_directory_symlink(elsewhere, bucket);
  DriverProcess driver(xdg_env(dir));
  const std::string refused = "Yazılamadı: " + bucket.string() + ": " + os_error_text(ENOTDIR);
  // A damaged index is rebuilt by its list, which is a write.
  EXPECT_EQ(err_value(driver.call("sessions_list", {{"bucket", "b1"}})), refused);
  EXPECT_EQ(err_value(driver.call("session_save",
                                  {{"bucket", "b1"}, {"id", "a1"}, {"meta", json::object()}, {"data", {{"v", 1}}}})),
            refused);
  EXPECT_EQ(err_value(driver.call("session_delete", {{"bucket", "b1"}, {"id", "a1"}})), refused);
  EXPECT_EQ(err_value(driver.call("session_rename", {{"bucket", "b1"}, {"id", "a1"}, {"title", "t"}})), refused);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(elsewhere)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"index.json", "x.json.tmp"}));
  EXPECT_EQ(read_file(elsewhere / "index.json"), "{");

  // A data folder whose own name passes through a link is the one held: its
  // buckets are written.
  TempDir linked;
  fs::create_directories(linked / "real");
  fs::create_directory_symlink(linked / "real", linked / "data");
  DriverProcess through_link(xdg_env(linked));
  ok_value(through_link.call("session_save",
                             {{"bucket", "b1"}, {"id", "a1"}, {"meta", json::object()}, {"data", {{"v", 1}}}}));
  EXPECT_TRUE(fs::exists(linked / "real" / std::string(config::identifier) / "sessions" / "b1" / "a1.json"));
}

// A bucket's folder made a link while a save waits for the bucket's lock
// (held by another process), after the save asked whether it may write
// there: to another driver's bucket, or to the bucket itself moved out of
// the data folder. Once the lock is let go, the save is refused naming the
// link; nothing is written at the other end, and the bucket stays as it was.
TEST(SessionsAcrossProcesses, ABucketFolderMadeALinkWhileASaveWaitsForItsLockIsNeverFollowed) {
  for (const bool moved_out : {false, true}) {
    SCOPED_TRACE(moved_out ? "the bucket itself, moved out" : "another bucket");
    TempDir dir;
    TempDir others;
    const fs::path bucket = driver_data_dir(dir) / "sessions" / "b1";
    const fs::path put_aside = bucket.parent_path() / "b1.aside";
    const fs::path elsewhere = others / "b1";
    DriverProcess driver(xdg_env(dir));
    ok_value(
        driver.call("session_save", {{"bucket", "b1"}, {"id", "a0"}, {"meta", json::object()}, {"data", {{"v", 0}}}}));
    const std::string index = read_file(bucket / "index.json");
    auto held = platform::FileLock::acquire(bucket / "index.lock", std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    driver.send({{"id", 1},
                 {"cmd", "session_save"},
                 {"args", {{"bucket", "b1"}, {"id", "a1"}, {"meta", json::object()}, {"data", {{"v", 1}}}}}});
    // The save has asked and waits for the lock, its file open.
    ASSERT_TRUE(test::eventually([&] { return test::holds_open(driver.pid(), (bucket / "index.lock").string()); }));
    if (moved_out) {
      fs::rename(bucket, elsewhere);
    } else {
      write_file(elsewhere / "index.json", "[]");
      fs::rename(bucket, put_aside);
    }
    fs::create_directory_symlink(elsewhere, bucket);
    held = platform::FileLock();

    const auto reply = driver.read_reply(1);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ok"], false) << reply->dump();
    EXPECT_EQ((*reply)["value"], "Yazılamadı: " + bucket.string() + ": " + os_error_text(ENOTDIR)) << reply->dump();
    EXPECT_FALSE(fs::exists(elsewhere / "a1.json"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(elsewhere)) names.insert(entry.path().filename().string());
    if (moved_out) {
      EXPECT_EQ(names, (std::set<std::string>{"a0.json", "index.json", "index.lock"}));
      EXPECT_EQ(read_file(elsewhere / "index.json"), index);
    } else {
      EXPECT_EQ(names, (std::set<std::string>{"index.json"}));
      EXPECT_EQ(read_file(elsewhere / "index.json"), "[]");
      EXPECT_EQ(read_file(put_aside / "index.json"), index);
    }
  }
}

// A bucket's folder swapped again and again with a link to a folder
// elsewhere while chats are saved into it: nothing of any save (chat,
// index, copy kept aside, temporary file) lands at the other end, whatever
// the checks of the way saw. (The lock file may be made there, empty, by a
// take that then finds it is not the bucket's and refuses.)
TEST(SessionsAcrossProcesses, ASaveNeverLandsThroughALinkSwappedInForItsBucket) {
  TempDir dir;
  TempDir others;
  const fs::path bucket = driver_data_dir(dir) / "sessions" / "b1";
  const fs::path elsewhere = others / "b1";
  fs::create_directories(elsewhere);
  DriverProcess driver(xdg_env(dir));
  ok_value(
      driver.call("session_save", {{"bucket", "b1"}, {"id", "a0"}, {"meta", json::object()}, {"data", {{"v", 0}}}}));
  fs::create_directory_symlink(elsewhere, bucket.parent_path() / "b1.link");
  std::atomic<bool> done{false};
  std::jthread swapper([&] {
    while (!done) {
      (void)::renameat2(AT_FDCWD, bucket.c_str(), AT_FDCWD, (bucket.parent_path() / "b1.link").c_str(),
                        RENAME_EXCHANGE);
    }
  });
  int saved = 0;
  for (int n = 0; saved < 100; ++n) {
    const json reply = driver.call(
        "session_save",
        {{"bucket", "b1"}, {"id", "a" + std::to_string(n % 5)}, {"meta", json::object()}, {"data", {{"v", n}}}});
    ASSERT_FALSE(reply.is_null());
    if (reply["ok"] == true) ++saved;
  }
  done = true;
  swapper.join();
  for (const auto& entry : fs::directory_iterator(elsewhere)) {
    EXPECT_EQ(entry.path().filename().string(), "index.lock");
    EXPECT_EQ(fs::file_size(entry.path()), 0u);
  }
}

TEST(SessionsAcrossProcesses, APurgeAndSavesOfOtherProcessesTakeTurns) {
  const std::string prefix = "u0123abcd-";
  const std::string bucket_name = prefix + "chat";
  TempDir dir;
  const fs::path bucket = driver_data_dir(dir) / "sessions" / bucket_name;
  json index = json::array();
  for (int i = 0; i < 8; ++i) {
    const std::string id = "c" + std::to_string(i);
    write_file(bucket / (id + ".json"), json(id).dump());
    index.push_back({{"id", id}, {"title", id}});
  }
  write_file(bucket / "index.json", index.dump());
  DriverProcess purger(xdg_env(dir), {},
                       {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlink,unlinkat,rmdir", "-e",
                        "inject=unlink,unlinkat,rmdir:delay_enter=250000"},
                       test::shared_data_driver());
  std::vector<std::unique_ptr<DriverProcess>> savers;
  const auto save = [&] {
    const std::string id = "s" + std::to_string(savers.size());
    savers.push_back(std::make_unique<DriverProcess>(xdg_env(dir), std::vector<std::string>{},
                                                     std::vector<std::string>{}, test::shared_data_driver()));
    savers.back()->send(
        {{"id", 1},
         {"cmd", "session_save"},
         {"args", {{"bucket", bucket_name}, {"id", id}, {"meta", {{"title", id}}}, {"data", {{"v", id}}}}}});
  };
  purger.send({{"id", 1}, {"cmd", "sessions_purge"}, {"args", {{"prefix", prefix}}}});
  std::optional<json> purged;
  const auto until = std::chrono::steady_clock::now() + platform::for_slow_peers(std::chrono::seconds(120));
  // A save every 250 ms while the purge goes on, eight at most: on a slow
  // machine more processes would only slow the purge they wait for.
  constexpr std::size_t most_savers = 8;
  while (!purged && std::chrono::steady_clock::now() < until) {
    if (savers.size() < most_savers) save();
    purged = purger.read_message(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(purged);
  EXPECT_EQ((*purged)["ok"], true) << purged->dump();
  const std::size_t during_purge = savers.size();
  save();
  for (auto& saver : savers) {
    const auto reply = saver->read_message(platform::for_slow_peers(std::chrono::seconds(60)));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  }
  ASSERT_GE(during_purge, 4u) << "the purge ended before the saves came";

  std::set<std::string> listed;
  for (const json& entry : json::parse(read_file(bucket / "index.json"))) listed.insert(entry["id"]);
  std::set<std::string> documents;
  for (const auto& entry : fs::directory_iterator(bucket)) {
    if (entry.path().extension() != ".json" || entry.path().filename() == "index.json") continue;
    documents.insert(entry.path().stem());
    EXPECT_EQ(read_file(entry.path()), json({{"v", entry.path().stem().string()}}).dump()) << entry.path();
  }
  EXPECT_EQ(documents, listed);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(listed.contains("c" + std::to_string(i))) << i;
  EXPECT_TRUE(listed.contains("s" + std::to_string(during_purge)));
}

// A save of a program whose /proc is covered once it has taken its bucket
// (the bucket reached through the held data folder's descriptor): the
// documents' folder is never made where the descriptor's name stood, so
// nothing is written under /proc and the save is refused, naming the
// bucket's files by the data folder's name.
TEST(SessionsAcrossProcesses, ASaveWhoseProcIsCoveredOnceItHoldsItsBucketWritesNothingThere) {
  TempDir dir;
  const fs::path data = dir / "data";
  PathLocks locks(test::hold_data_folder(data));
  const fs::path bucket = data / "sessions" / "b1";
  ASSERT_TRUE(save_sessions(locks, bucket, {{"a1", {{"title", "a"}}, {{"title", "a"}}}}, Recorded::no));
  ASSERT_NE(locks.through_held(bucket), bucket);
  // In a child of its own mount namespace, which ends with it: /proc is
  // covered just as the save reads the bucket's index, its bucket taken.
  const auto code = test::in_own_mount_namespace([&] {
    bool covered = false;
    std::expected<void, std::string> saved;
    {
      test::BeforeWriteStep step(test::WriteStep::open, "index.json", [&] { covered = test::cover_proc(); });
      saved = save_sessions(locks, bucket, {{"a2", {{"title", "b"}}, {{"title", "b"}}}}, Recorded::no);
    }
    if (!covered) return test::no_namespace;
    const bool made = fs::exists(fs::path("/proc/self"));
    const bool named = saved || saved.error().find("/proc") == std::string::npos;
    return !saved && !made && named ? 0 : 1;
  });
  if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  EXPECT_EQ(*code, 0) << "the save answered saved, made folders under /proc, or named /proc";
  EXPECT_FALSE(fs::exists(bucket / "a2.json"));
  EXPECT_EQ(read_json_file(bucket / "a1.json"), json({{"title", "a"}}));
}

// A bucket's folder swapped with a link to a folder elsewhere once the
// bucket is held, just as a chat is written, in a program whose /proc is
// covered from the start, so that the bucket's folder opened once has no
// name to be reached by: nothing of the save lands at the other end, and a
// save answered saved reads back from the bucket.
TEST(SessionsAcrossProcesses, ASaveWhoseProcIsCoveredNeverLandsThroughALinkSwappedInForItsBucket) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path bucket = data / "sessions" / "b1";
  const fs::path elsewhere = dir / "elsewhere";
  PathLocks locks(test::hold_data_folder(data));
  ASSERT_TRUE(save_sessions(locks, bucket, {{"a0", json::object(), 0}}, Recorded::no));
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, bucket.parent_path() / "b1.link");
  const fs::path real = bucket.parent_path() / "b1.real";
  const auto code = test::in_own_mount_namespace([&] {
    if (!test::cover_proc()) return test::no_namespace;
    const test::BeforeWriteStep step(test::WriteStep::open, "a1.", [&] {
      fs::rename(bucket, real);
      fs::rename(bucket.parent_path() / "b1.link", bucket);
    });
    const bool saved = save_sessions(locks, bucket, {{"a1", json::object(), 1}}, Recorded::no).has_value();
    if (!step.ran()) return saved ? 3 : 0;
    fs::rename(bucket, bucket.parent_path() / "b1.link");
    fs::rename(real, bucket);
    return saved ? 1 : 0;
  });
  if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  EXPECT_NE(*code, 3) << "saved, the bucket never swapped";
  EXPECT_EQ(read_json_file(bucket / "a0.json"), 0);
  std::vector<std::string> there;
  for (const auto& entry : fs::directory_iterator(elsewhere)) there.push_back(entry.path().filename());
  EXPECT_EQ(there, std::vector<std::string>{}) << "saved: " << (*code == 1);
  if (*code == 1) {
    EXPECT_EQ(read_json_file(bucket / "a1.json"), 1);
  }
}

// A data folder so deep that a chat's name in its bucket is longer than
// the system takes: the save is refused naming the chat, before anything of
// it is written, where it answered saved a chat no read could reach.
TEST(SessionsAcrossProcesses, AChatWhoseNameIsTooLongToBeReadIsNeverSaved) {
  TempDir dir;
  fs::path data = dir.path();
  while (data.native().size() < 4020) {
    data /= std::string(std::min<std::size_t>(200, 4020 - data.native().size() - 1), 'd');
    fs::create_directory(data);
  }
  PathLocks locks(test::hold_data_folder(data));
  const fs::path bucket = data / "sessions" / "b1";
  ASSERT_TRUE(save_sessions(locks, bucket, {{"a1", json::object(), json::object()}}, Recorded::no));
  const std::string id(64, 'a');
  const auto saved = save_sessions(locks, bucket, {{id, json::object(), json::object()}}, Recorded::no);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), file_failure(FileStep::write, bucket / (id + ".json"), ENAMETOOLONG));
  EXPECT_EQ(read_index(locks, data, "b1")->size(), 1u);
}

// A bucket's folder moved out of the data folder by another program while
// a save holds it, just as a chat is written: a save answered saved is
// found in the bucket afterwards, never only in the folder moved away.
TEST(SessionsAcrossProcesses, ASaveWhoseBucketIsMovedAwayWhileHeldIsNeverLost) {
  for (const std::string at : {"a1.", "index."}) {
    SCOPED_TRACE(at);
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path bucket = data / "sessions" / "b1";
    PathLocks locks(test::hold_data_folder(data));
    ASSERT_TRUE(save_sessions(locks, bucket, {{"a0", json::object(), json::object()}}, Recorded::no));
    std::expected<void, std::string> saved;
    {
      const test::BeforeWriteStep step(test::WriteStep::open, at, [&] { fs::rename(bucket, dir / "moved"); });
      saved = save_sessions(locks, bucket, {{"a1", json::object(), {{"n", 1}}}}, Recorded::no);
      ASSERT_TRUE(step.ran());
    }
    if (saved) {
      EXPECT_EQ(read_chat(bucket, "a1"), json({{"n", 1}})) << "answered saved, lost with the folder moved";
    }
  }
}

// A bucket's folder that stops being the one at its name while a save,
// delete, rename or purge holds it, just as the change reads the bucket's
// index (a purge: as it removes it, the first thing it removes): exchanged
// with a copy of it, moved within the data folder with its lock file moved across
// into a new folder at its name, moved out of the data folder with its
// lock file linked into a new one at its name, or reached only through a
// link put at its own name or at the sessions folder's. The change is done
// in the folder held and answered as one whose folder was moved, never ok
// where what stands at the bucket's name does not show it.
TEST(SessionsAcrossProcesses, AChangeWhoseBucketIsNoLongerTheFolderAtItsNameIsNeverAnsweredDone) {
  enum class Change { save, remove, rename, purge };
  enum class Swap { exchanged, lock_moved_across, lock_linked_across, link_at_bucket, link_at_sessions };
  const std::map<Change, std::string> changes{
      {Change::save, "save"}, {Change::remove, "delete"}, {Change::rename, "rename"}, {Change::purge, "purge"}};
  const std::map<Swap, std::string> swaps{{Swap::exchanged, "exchanged with a copy"},
                                          {Swap::lock_moved_across, "lock file moved across"},
                                          {Swap::lock_linked_across, "lock file linked across"},
                                          {Swap::link_at_bucket, "a link at its name"},
                                          {Swap::link_at_sessions, "a link at the sessions folder's name"}};
  for (const auto& [change, change_name] : changes) {
    for (const auto& [swap, swap_name] : swaps) {
      SCOPED_TRACE(change_name + ", " + swap_name);
      TempDir dir;
      const fs::path data = dir / "data";
      const fs::path sessions = data / "sessions";
      const fs::path bucket = sessions / "b1";
      PathLocks locks(test::hold_data_folder(data));
      ASSERT_TRUE(save_sessions(locks, bucket, {{"a1", {{"id", "a1"}, {"title", "old"}}, {{"title", "old"}}}},
                                Recorded::no));
      const fs::path copy = sessions / "b1-copy";
      if (swap == Swap::exchanged) fs::copy(bucket, copy, fs::copy_options::recursive);
      const auto swap_it = [&] {
        switch (swap) {
          case Swap::exchanged:
            ASSERT_EQ(::renameat2(AT_FDCWD, bucket.c_str(), AT_FDCWD, copy.c_str(), RENAME_EXCHANGE), 0);
            break;
          case Swap::lock_moved_across:
            fs::rename(bucket, sessions / "b1-old");
            fs::create_directory(bucket);
            fs::rename(sessions / "b1-old" / "index.lock", bucket / "index.lock");
            break;
          case Swap::lock_linked_across:
            fs::rename(bucket, dir / "moved");
            fs::create_directory(bucket);
            fs::create_hard_link(dir / "moved" / "index.lock", bucket / "index.lock");
            break;
          case Swap::link_at_bucket:
            fs::rename(bucket, sessions / "b1-real");
            fs::create_directory_symlink("b1-real", bucket);
            break;
          case Swap::link_at_sessions:
            fs::rename(sessions, data / "sessions-real");
            fs::create_directory_symlink("sessions-real", sessions);
            break;
        }
      };
      std::expected<void, std::string> answer;
      {
        const test::BeforeWriteStep step(change == Change::purge ? test::WriteStep::remove : test::WriteStep::open,
                                         "index.json", swap_it);
        switch (change) {
          case Change::save:
            answer = save_sessions(locks, bucket, {{"a2", {{"id", "a2"}}, json::object()}}, Recorded::no);
            break;
          case Change::remove:
            answer = delete_session(locks, bucket, "a1");
            break;
          case Change::rename:
            answer = rename_session(locks, bucket, "a1", "new");
            break;
          case Change::purge:
            answer = remove_bucket(locks, bucket);
            break;
        }
        ASSERT_TRUE(step.ran());
      }
      EXPECT_FALSE(answer) << "answered done; the bucket's index at its name: "
                           << read_file(sessions / "b1" / "index.json");
      if (!answer) {
        EXPECT_EQ(answer.error(),
                  file_failure(change == Change::purge ? FileStep::remove : FileStep::write, bucket, EXDEV));
      }
    }
  }
}

// A purge whose data folder is moved away just as it takes a bucket, another
// folder put at the data folder's name with the bucket's lock file linked
// into a folder at the bucket's name there, empties the bucket it holds, in
// the data folder held, and nothing of what stands at the bucket's name.
TEST(SessionsAcrossProcesses, APurgeRemovesNothingFromAFolderPutAtItsBucketsNameOnceItTookIt) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path bucket = data / "sessions" / "b1";
  const fs::path moved = dir / "moved" / "sessions" / "b1";
  PathLocks locks(test::hold_data_folder(data));
  ASSERT_TRUE(save_sessions(locks, bucket, {{"a1", {{"id", "a1"}}, json::object()}}, Recorded::no));
  const auto swap_it = [&] {
    fs::rename(data, dir / "moved");
    fs::create_directories(bucket);
    fs::create_hard_link(moved / "index.lock", bucket / "index.lock");
    write_file(bucket / "a1.json", "someone else's");
  };
  std::expected<void, std::string> answer;
  {
    const test::BeforeWriteStep step(test::WriteStep::open, "index.lock", swap_it);
    answer = remove_bucket(locks, bucket);
    ASSERT_TRUE(step.ran());
  }
  EXPECT_TRUE(answer) << answer.error();
  EXPECT_FALSE(fs::exists(moved)) << "the bucket held is left";
  EXPECT_EQ(read_file(bucket / "a1.json"), "someone else's");
  EXPECT_TRUE(fs::exists(bucket / "index.lock"));
}

}  // namespace
}  // namespace vexlo
