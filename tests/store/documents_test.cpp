#include "store/documents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/os_error.h"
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

TEST(Documents, HandEditedInvalidDocumentReadsAsNull) {
  TestApp app;
  write_file(app.data_dir() / "allowlist.json", "{not json");
  EXPECT_EQ(ok_value(app.call("allowlist_read")), nullptr);
  EXPECT_EQ(read_file(app.data_dir() / "allowlist.json"), "{not json");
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
  EXPECT_EQ(driver.read_reply(3).value()["value"], json::array({"small"}));
  const auto peak_kib = test::status_value(driver.pid(), "VmHWM");
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);

  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(data / "settings.json"), R"({"a":1})");
  EXPECT_EQ(read_file(data / "allowlist.json"), "[1]");
  ASSERT_TRUE(peak_kib);
  EXPECT_LT(*peak_kib, 1024 * 1024) << "peak memory in KiB";
}

}  // namespace
}  // namespace vexlo
