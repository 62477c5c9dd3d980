// vexlo-driver as a user would try it from a shell.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/driver_process.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
using test::DriverProcess;
using test::TempDir;

std::vector<std::string> xdg_env(const TempDir& dir) {
  return {"XDG_DATA_HOME=" + (dir / "data").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
          "XDG_CACHE_HOME=" + (dir / "cache").string(), "HOME=" + (dir / "home").string()};
}

TEST(Driver, AnswersStoreCommandsAndRefusesUnknownNames) {
  TempDir dir;
  DriverProcess driver(xdg_env(dir));
  driver.send_line(R"({"id":1,"cmd":"settings_write","args":{"value":{"b":1,"a":2}}})");
  driver.send_line(R"({"id":2,"cmd":"settings_read"})");
  driver.send_line(R"({"id":3,"cmd":"local_doc_write","args":{"key":"k-1","value":[1,"ş"]}})");
  driver.send_line(R"({"id":4,"cmd":"local_doc_read","args":{"key":"k-1"}})");
  driver.send_line(R"({"id":5,"cmd":"no_such_command","args":{}})");
  driver.send_line(R"({"id":6,"cmd":"local_doc_read","args":{"key":null}})");
  driver.close_input();

  const std::vector<std::string> expected = {
      R"({"id":1,"kind":"reply","ok":true,"value":null})",
      R"({"id":2,"kind":"reply","ok":true,"value":{"a":2,"b":1}})",
      R"({"id":3,"kind":"reply","ok":true,"value":null})",
      R"({"id":4,"kind":"reply","ok":true,"value":[1,"ş"]})",
      R"({"id":5,"kind":"reply","ok":false,"value":"Command no_such_command not allowed by ACL"})",
      R"({"id":6,"kind":"reply","ok":false,"value":"invalid args `key` for command `local_doc_read`: invalid type: null, expected a string"})",
  };
  for (const auto& line : expected) {
    auto m = driver.read_message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->dump(), line);
  }
  EXPECT_FALSE(driver.read_message(std::chrono::seconds(10)));
  EXPECT_EQ(driver.wait_exit(), 0);
  EXPECT_EQ(test::read_file(dir / "data" / "app.vexlo.desktop" / "settings.json"), R"({"a":2,"b":1})");
}

TEST(Driver, AnswersLinesThatAreNotCalls) {
  TempDir dir;
  DriverProcess driver(xdg_env(dir));
  const std::vector<std::pair<std::string, json>> cases = {
      {"not json", nullptr},
      {"[1,2]", nullptr},
      {R"({"cmd":"settings_read"})", nullptr},
      {R"({"id":"7","cmd":"settings_read"})", nullptr},
      {R"({"id":8,"cmd":5})", 8},
      {R"({"id":9,"cmd":"settings_read","args":[1]})", 9},
  };
  for (const auto& [line, id] : cases) {
    driver.send_line(line);
    auto m = driver.read_message();
    ASSERT_TRUE(m) << line;
    EXPECT_EQ((*m)["kind"], "reply") << line;
    EXPECT_EQ((*m)["id"], id) << line;
    EXPECT_EQ((*m)["ok"], false) << line;
    EXPECT_TRUE((*m)["value"].is_string()) << line;
  }
  // Missing args count as {}.
  driver.send_line(R"({"id":10,"cmd":"settings_read"})");
  EXPECT_EQ(driver.read_reply(10).value()["ok"], true);
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

TEST(Driver, TerminationSignalsTakeTheExitPath) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    DriverProcess driver(xdg_env(dir));
    driver.send_line(R"({"id":1,"cmd":"settings_read"})");
    ASSERT_TRUE(driver.read_reply(1));
    driver.signal(sig);
    EXPECT_EQ(driver.wait_exit(), 0) << sig;
  }
}

TEST(Driver, SetUpFailureIsReported) {
  TempDir dir;
  test::write_file(dir / "data", "a file where the data folder's parent should be");
  DriverProcess driver(xdg_env(dir));
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 1);
}

}  // namespace
}  // namespace vexlo
