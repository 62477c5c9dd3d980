#include "store/documents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/os_error.h"
#include "store/json_file.h"
#include "support/driver_process.h"
#include "support/failing_opens.h"
#include "support/processes.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using test::err_value;
using test::ok_value;
using test::read_file;
using test::TestApp;
using test::write_file;

TEST(Documents, SettingsAndAllowListRoundTrip) {
  TestApp app;
  for (const std::string doc : {"settings", "allowlist"}) {
    EXPECT_EQ(ok_value(app.call(doc + "_read")), nullptr) << doc;
    EXPECT_EQ(ok_value(app.call(doc + "_write", {{"value", json::parse(R"({"b":1,"a":2})")}})), nullptr);
    EXPECT_EQ(ok_value(app.call(doc + "_read")), json::parse(R"({"a":2,"b":1})"));
    EXPECT_EQ(read_file(app.data_dir() / (doc + ".json")), R"({"a":2,"b":1})");
    EXPECT_EQ(ok_value(app.call(doc + "_write", {{"value", nullptr}})), nullptr);
    EXPECT_EQ(read_file(app.data_dir() / (doc + ".json")), "null");
  }
}

TEST(Documents, OversizedSettingsKeepTheOldDocument) {
  TestApp app;
  ok_value(app.call("settings_write", {{"value", {{"keep", 1}}}}));
  const std::string big(2'097'153 - 2, 'x');  // 2,097,153 bytes with the quotes
  EXPECT_EQ(err_value(app.call("settings_write", {{"value", big}})), "Veri çok büyük.");
  EXPECT_EQ(ok_value(app.call("settings_read")), json({{"keep", 1}}));
  const std::string fits(2'097'152 - 2, 'x');
  EXPECT_EQ(ok_value(app.call("settings_write", {{"value", fits}})), nullptr);
}

// A hand-edited allow list that does not parse is no empty one: its read
// names the file and where it breaks, a write is refused with the same
// words and leaves it as it is, until the user puts it aside.
TEST(Documents, HandEditedInvalidDocumentIsToldAndKept) {
  TestApp app;
  const fs::path path = app.data_dir() / "allowlist.json";
  write_file(path, "{not json");
  const std::string told = "Okunamadı: " + path.string() +
                           ": parse error at line 1, column 3: syntax error while parsing object key - invalid "
                           "literal; last read: '{no'; expected string literal";
  EXPECT_EQ(err_value(app.call("allowlist_read")), told);
  EXPECT_EQ(err_value(app.call("allowlist_write", {{"value", {1}}})), told);
  EXPECT_EQ(read_file(path), "{not json");
  const json aside = ok_value(app.call("document_set_aside", {{"document", "allowlist"}}));
  ASSERT_TRUE(aside.is_string());
  EXPECT_EQ(read_file(aside.get<std::string>()), "{not json");
  EXPECT_EQ(ok_value(app.call("allowlist_read")), nullptr);
  ok_value(app.call("allowlist_write", {{"value", {1}}}));
  // What reads is never put aside.
  EXPECT_EQ(ok_value(app.call("document_set_aside", {{"document", "allowlist"}})), nullptr);
  EXPECT_EQ(read_file(path), "[1]");
}

// A document that exists but cannot be read is no missing one: its read
// fails, naming the file and the error, and reads again once the file can
// be read.
TEST(Documents, ADocumentThatCannotBeReadFailsItsRead) {
  TestApp app;
  struct Case {
    std::string read;
    json args;
    fs::path file;
  };
  const std::vector<Case> cases = {
      {"settings_read", json::object(), "settings.json"},
      {"allowlist_read", json::object(), "allowlist.json"},
      {"local_doc_read", {{"key", "characters"}}, fs::path("local") / "characters.json"},
  };
  for (const auto& c : cases) {
    write_file(app.data_dir() / c.file, R"({"mine":1})");
    for (const int error : {EMFILE, EIO}) {
      test::FailingOpens failing(c.file.filename().string(), error);
      EXPECT_EQ(err_value(app.call(c.read, c.args)),
                "Okunamadı: " + (app.data_dir() / c.file).string() + ": " + os_error_text(error))
          << c.read;
    }
    EXPECT_EQ(ok_value(app.call(c.read, c.args)), json({{"mine", 1}})) << c.read;
    fs::remove(app.data_dir() / c.file);
    fs::create_directories(app.data_dir() / c.file);
    EXPECT_EQ(err_value(app.call(c.read, c.args)),
              "Okunamadı: " + (app.data_dir() / c.file).string() + ": " + os_error_text(EISDIR))
        << c.read;
  }
}

// Putting aside a document that reads, while the system fails its read once
// (out of descriptors or memory, a disk error, no right to it now), leaves
// it where it is and says why: only what was read and found damaged goes.
TEST(Documents, APassingReadErrorNeverPutsAReadableDocumentAside) {
  TestApp app;
  const struct {
    json args;
    fs::path file;
  } cases[] = {
      {{{"document", "settings"}}, "settings.json"},
      {{{"document", "allowlist"}}, "allowlist.json"},
      {{{"document", "local"}, {"key", "characters"}}, fs::path("local") / "characters.json"},
  };
  for (const auto& c : cases) {
    const fs::path path = app.data_dir() / c.file;
    write_file(path, R"({"mine":1})");
    for (const int error : {EIO, EMFILE, ENOMEM, EACCES}) {
      SCOPED_TRACE(c.file.string() + " " + os_error_text(error));
      json reply;
      {
        test::FailingOpens failing(c.file.filename().string(), error);
        reply = app.call("document_set_aside", c.args);
      }
      EXPECT_EQ(err_value(reply), "Okunamadı: " + path.string() + ": " + os_error_text(error));
      EXPECT_EQ(read_file(path), R"({"mine":1})");
      for (const auto& e : fs::directory_iterator(path.parent_path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(c.file.filename().string() + ".invalid-")) << e.path();
      }
    }
    // One that reads stays, and nothing is answered.
    EXPECT_EQ(ok_value(app.call("document_set_aside", c.args)), nullptr);
  }
}

TEST(Documents, LocalDocumentsByKey) {
  TestApp app;
  EXPECT_EQ(ok_value(app.call("local_doc_read", {{"key", "u1234abcd-local"}})), nullptr);
  EXPECT_EQ(ok_value(app.call("local_doc_write", {{"key", "u1234abcd-local"}, {"value", {1, "ç"}}})), nullptr);
  EXPECT_EQ(ok_value(app.call("local_doc_read", {{"key", "u1234abcd-local"}})), json({1, "ç"}));
  EXPECT_TRUE(fs::is_regular_file(app.data_dir() / "local" / "u1234abcd-local.json"));

  for (const char* key : {"Upper", "../x", "", "a.b"}) {
    EXPECT_EQ(err_value(app.call("local_doc_write", {{"key", key}, {"value", 1}})), "Geçersiz kimlik.") << key;
    EXPECT_EQ(err_value(app.call("local_doc_read", {{"key", key}})), "Geçersiz kimlik.") << key;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(app.data_dir() / "local"), fs::directory_iterator()), 1);
  // The key is taken before the value.
  EXPECT_EQ(err_value(app.call("local_doc_write", {{"value", 1}})),
            "invalid args `key` for command `local_doc_write`: missing required key key");
}

// Through vexlo-driver: a link or FIFO planted at a document's temporary name
// is replaced, never written through or waited on, and a 3 GiB session file
// is skipped by the search without being read.
TEST(Documents, PlantedFilesThroughTheDriver) {
  test::TempDir dir;
  const auto data = dir / "data" / "app.vexlo.desktop";
  const auto victim = dir / "victim";
  write_file(victim, "keep me");
  fs::create_directories(data);
  fs::create_symlink(victim, data / "settings.tmp");
  ASSERT_EQ(::mkfifo((data / "allowlist.tmp").c_str(), 0600), 0);
  const auto bucket = data / "sessions" / "b1";
  write_file(bucket / "index.json", R"([{"id":"big","title":"x"},{"id":"small","title":"y"}])");
  write_file(bucket / "small.json", R"({"text":"needle"})");
  write_file(bucket / "big.json", R"({"text":"needle"})");
  fs::resize_file(bucket / "big.json", 3ull << 30);  // sparse

  test::DriverProcess driver(test::xdg_env(dir));
  driver.send({{"id", 1}, {"cmd", "settings_write"}, {"args", {{"value", {{"a", 1}}}}}});
  driver.send({{"id", 2}, {"cmd", "allowlist_write"}, {"args", {{"value", {1}}}}});
  driver.send({{"id", 3}, {"cmd", "sessions_search"}, {"args", {{"bucket", "b1"}, {"query", "needle"}}}});
  EXPECT_EQ(driver.read_reply(1).value()["ok"], true);
  EXPECT_EQ(driver.read_reply(2).value()["ok"], true);
  EXPECT_EQ(driver.read_reply(3).value()["value"],
            (json{{"hits", {"small"}},
                  {"unread",
                   {{{"id", "big"},
                     {"title", "x"},
                     {"error", "Okunamadı: " + (bucket / "big.json").string() + ": the file holds more than " +
                                   std::to_string(session_cap_bytes) + " bytes"}}}}}));
  const auto peak_kib = test::status_value(driver.pid(), "VmHWM");
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);

  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(data / "settings.json"), R"({"a":1})");
  EXPECT_EQ(read_file(data / "allowlist.json"), "[1]");
  ASSERT_TRUE(peak_kib);
  EXPECT_LT(*peak_kib, 1024 * 1024) << "peak memory in KiB";
}

// Every stored document, damaged as a hand edit or a disk leaves one: its
// read is told naming the file and what is wrong (by line where it does
// not parse), every change is refused with the same words and leaves it as
// it is, and putting it aside lets changes through again. A byte-order mark
// at the start reads.
TEST(StoredDocuments, ADocumentThatDoesNotParseIsToldAndNeverReplaced) {
  struct Damage {
    const char* name;
    std::string text;  // empty: the file is made larger than its cap
    std::string told;  // empty: it reads
  };
  const std::vector<Damage> damages = {
      {"BOM", "\xEF\xBB\xBF{\"title\":\"t\"}", ""},
      {"empty", "", "the file is empty"},
      {"trailing comma", "{\"title\":\"t\",\n}",
       "parse error at line 2, column 1: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
      {"invalid UTF-8", "{\"title\":\"\xFF\"}", "the text is not valid UTF-8 at line 1, column 11"},
      {"deep nesting", std::string(128, '[') + std::string(128, ']'),
       "arrays and objects nested too deep at line 1, column 128"},
      {"over the cap", "", ""},
      {"a number past the range", "{\"title\":\n-1e999}", "number overflow parsing '-1e999' at line 2, column 1"},
      {"a NUL byte after the document", "{\"title\":\"t\"}" + std::string(1, '\0') + "{\"title\":\"more\"}",
       "the text holds a NUL byte at line 1, column 14"},
      // What the reader last read is told by its start alone.
      {"a long string cut short", "{\"title\":\"" + std::string(60'000, 'x'),
       "parse error at line 1, column 60011: syntax error while parsing value - invalid string: missing closing quote; "
       "last read: '\"" +
           std::string(38, 'x') + "…'"},
  };
  struct Document {
    fs::path file;  // under the data folder
    std::uint64_t cap;
    // The read's failure text ("Okunamadı: ..." or the storeError), or its
    // value when it reads.
    std::function<json(TestApp&)> read;
    std::function<json(TestApp&)> change;     // a change's reply
    std::function<json(TestApp&)> set_aside;  // the reply that puts it aside
  };
  const auto failure_or_value = [](const json& reply) { return reply["ok"] == true ? reply["value"] : reply["value"]; };
  const std::vector<Document> documents = {
      {"settings.json", settings_cap_bytes, [&](TestApp& a) { return failure_or_value(a.call("settings_read")); },
       [](TestApp& a) {
         return a.call("settings_write", {{"value", {{"title", "new"}}}});
       },
       [](TestApp& a) {
         return a.call("document_set_aside", {{"document", "settings"}});
       }},
      {"allowlist.json", allowlist_cap_bytes, [&](TestApp& a) { return failure_or_value(a.call("allowlist_read")); },
       [](TestApp& a) {
         return a.call("allowlist_write", {{"value", {{"title", "new"}}}});
       },
       [](TestApp& a) {
         return a.call("document_set_aside", {{"document", "allowlist"}});
       }},
      {fs::path("local") / "u1234abcd-local.json", local_doc_cap_bytes,
       [&](TestApp& a) {
         return failure_or_value(a.call("local_doc_read", {{"key", "u1234abcd-local"}}));
       },
       [](TestApp& a) {
         return a.call("local_doc_write", {{"key", "u1234abcd-local"}, {"value", {{"title", "new"}}}});
       },
       [](TestApp& a) {
         return a.call("document_set_aside", {{"document", "local"}, {"key", "u1234abcd-local"}});
       }},
      {"mcp.json", mcp_store_cap_bytes,
       [](TestApp& a) {
         const json overview = ok_value(a.call("mcp_overview"));
         return overview["storeError"].is_null() ? overview["servers"]
                                                 : json("Okunamadı: " + overview["storeError"].get<std::string>());
       },
       [](TestApp& a) {
         const json server = {{"name", "new"}, {"transport", {{"kind", "http"}, {"url", "https://h/"}}}};
         return a.call("mcp_user_save", {{"server", server}, {"secrets", json::object()}});
       },
       [](TestApp& a) { return a.call("mcp_store_set_aside"); }},
      {"shell.json", shell_settings_cap_bytes,
       [](TestApp& a) {
         const json info = ok_value(a.call("shell_settings_get"));
         return info["storeError"].is_null() ? info["settings"]["closeToTray"]
                                             : json("Okunamadı: " + info["storeError"].get<std::string>());
       },
       [](TestApp& a) {
         return a.call("shell_settings_set", {{"patch", {{"notifications", true}}}});
       },
       [](TestApp& a) { return a.call("shell_settings_set_aside"); }},
      {fs::path("sessions") / "b1" / "c1.json", session_cap_bytes,
       [&](TestApp& a) {
         return failure_or_value(a.call("session_load", {{"bucket", "b1"}, {"id", "c1"}}));
       },
       [](TestApp& a) {
         return a.call("session_rename", {{"bucket", "b1"}, {"id", "c1"}, {"title", "new"}});
       },
       [](TestApp& a) {
         // A chat the page holds is saved whole: the damaged document is kept aside.
         return a.call("session_save",
                       {{"bucket", "b1"}, {"id", "c1"}, {"meta", json::object()}, {"data", {{"v", 1}}}});
       }},
  };
  // What a document holding {"title":"t"} reads as.
  const std::vector<json> read_whole = {
      json{{"title", "t"}}, json{{"title", "t"}}, json{{"title", "t"}}, json::array(), false, json{{"title", "t"}}};
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const bool over_cap = std::string(damage.name) == "over the cap";
    TestApp app([&](const fs::path& data_dir) {
      for (const Document& doc : documents) {
        write_file(data_dir / doc.file, over_cap ? "[]" : damage.text);
        if (over_cap) fs::resize_file(data_dir / doc.file, doc.cap + 1);  // sparse: takes no room
      }
      write_file(data_dir / "sessions" / "b1" / "index.json", R"([{"id":"c1","title":"t"}])");
    });
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const Document& doc = documents[i];
      SCOPED_TRACE(doc.file.string());
      const fs::path path = app.data_dir() / doc.file;
      const std::string told =
          over_cap ? "the file holds more than " + std::to_string(doc.cap) + " bytes" : damage.told;
      if (told.empty()) {
        EXPECT_EQ(doc.read(app), read_whole[i]);
        continue;
      }
      const auto size = fs::file_size(path);
      const std::string before = over_cap ? std::string() : read_file(path);
      const std::string message = "Okunamadı: " + path.string() + ": " + told;
      EXPECT_EQ(doc.read(app), message);
      EXPECT_EQ(err_value(doc.change(app)), message);
      EXPECT_EQ(fs::file_size(path), size);
      if (!over_cap) {
        EXPECT_EQ(read_file(path), before);
      }
      ok_value(doc.set_aside(app));
      int aside = 0;
      for (const auto& e : fs::directory_iterator(path.parent_path())) {
        if (!e.path().filename().string().starts_with(doc.file.filename().string() + ".invalid-")) continue;
        ++aside;
        EXPECT_EQ(fs::file_size(e.path()), size);
      }
      EXPECT_EQ(aside, 1);
      ok_value(doc.change(app));
    }
  }
}

// A link to nothing at a document's name is told as a damaged document,
// not read as a missing one: no change replaces the link unseen, and
// putting it aside lets changes through again.
TEST(StoredDocuments, ALinkToNothingIsToldAsADamagedDocument) {
  struct Document {
    fs::path file;
    std::function<json(TestApp&)> read;  // the failure text, or the value
    std::function<json(TestApp&)> change;
    std::function<json(TestApp&)> set_aside;
  };
  const auto text_of = [](const json& reply) { return reply["value"]; };
  const std::vector<Document> documents = {
      {"settings.json", [&](TestApp& a) { return text_of(a.call("settings_read")); },
       [](TestApp& a) {
         return a.call("settings_write", {{"value", 1}});
       },
       [](TestApp& a) {
         return a.call("document_set_aside", {{"document", "settings"}});
       }},
      {"allowlist.json", [&](TestApp& a) { return text_of(a.call("allowlist_read")); },
       [](TestApp& a) {
         return a.call("allowlist_write", {{"value", 1}});
       },
       [](TestApp& a) {
         return a.call("document_set_aside", {{"document", "allowlist"}});
       }},
      {fs::path("local") / "u1234abcd-local.json",
       [&](TestApp& a) {
         return text_of(a.call("local_doc_read", {{"key", "u1234abcd-local"}}));
       },
       [](TestApp& a) {
         return a.call("local_doc_write", {{"key", "u1234abcd-local"}, {"value", 1}});
       },
       [](TestApp& a) {
         return a.call("document_set_aside", {{"document", "local"}, {"key", "u1234abcd-local"}});
       }},
      {"shell.json",
       [](TestApp& a) {
         const json info = ok_value(a.call("shell_settings_get"));
         return info["storeError"].is_null() ? json(nullptr)
                                             : json("Okunamadı: " + info["storeError"].get<std::string>());
       },
       [](TestApp& a) {
         return a.call("shell_settings_set", {{"patch", {{"notifications", true}}}});
       },
       [](TestApp& a) { return a.call("shell_settings_set_aside"); }},
  };
  TestApp app([&](const fs::path& data_dir) {
    for (const Document& doc : documents) {
      fs::create_directories((data_dir / doc.file).parent_path());
      fs::create_symlink(data_dir / "gone.json", data_dir / doc.file);
    }
  });
  for (const Document& doc : documents) {
    SCOPED_TRACE(doc.file.string());
    const fs::path path = app.data_dir() / doc.file;
    const std::string message = "Okunamadı: " + path.string() + ": a link to a file that is not there";
    EXPECT_EQ(doc.read(app), message);
    EXPECT_EQ(err_value(doc.change(app)), message);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    ok_value(doc.set_aside(app));
    ok_value(doc.change(app));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  }
}

// A folder with something in it at a document's temporary name (as an old
// crash, or another program, may leave one) blocks no save of that
// document: it is put out of the way whole, renamed aside.
TEST(StoredDocuments, AFolderAtATemporaryFilesNameBlocksNoSave) {
  TestApp app;
  int mcp_saves = 0;
  struct Case {
    fs::path temp;  // under the data folder
    std::function<json(TestApp&)> save;
  };
  const std::vector<Case> cases = {
      {"settings.tmp",
       [](TestApp& a) {
         return a.call("settings_write", {{"value", 1}});
       }},
      {"allowlist.tmp",
       [](TestApp& a) {
         return a.call("allowlist_write", {{"value", 1}});
       }},
      {fs::path("local") / "u1234abcd-local.tmp",
       [](TestApp& a) {
         return a.call("local_doc_write", {{"key", "u1234abcd-local"}, {"value", 1}});
       }},
      {"shell.tmp",
       [](TestApp& a) {
         return a.call("shell_settings_set", {{"patch", {{"notifications", true}}}});
       }},
      {"mcp.tmp",
       [&](TestApp& a) {
         const json server = {{"name", "new" + std::to_string(++mcp_saves)},
                              {"transport", {{"kind", "http"}, {"url", "https://h/"}}}};
         return a.call("mcp_user_save", {{"server", server}, {"secrets", json::object()}});
       }},
      {fs::path("sessions") / "b1" / "index.tmp",
       [](TestApp& a) {
         return a.call("session_save",
                       {{"bucket", "b1"}, {"id", "a1"}, {"meta", json::object()}, {"data", {{"v", 1}}}});
       }},
      {fs::path("sessions") / "b1" / "a1.tmp",
       [](TestApp& a) {
         return a.call("session_save",
                       {{"bucket", "b1"}, {"id", "a1"}, {"meta", json::object()}, {"data", {{"v", 2}}}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp.string());
    const fs::path temp = app.data_dir() / c.temp;
    write_file(temp / "inside", "kept");
    for (int time = 0; time < 2; ++time) ok_value(c.save(app));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    int aside = 0;
    for (const auto& e : fs::directory_iterator(temp.parent_path())) {
      if (!e.path().filename().string().starts_with(c.temp.filename().string() + ".invalid-")) continue;
      ++aside;
      EXPECT_EQ(read_file(e.path() / "inside"), "kept");
    }
    EXPECT_EQ(aside, 1);
  }
}

}  // namespace
}  // namespace vexlo
