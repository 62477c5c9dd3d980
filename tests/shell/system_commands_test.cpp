// open_external and env_info through vexlo-driver; links go to a recording
// stand-in for the default browser (tests/fixtures/url_recorder.py).
#include "shell/system_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "support/driver_process.h"
#include "support/test_env.h"

namespace vexlo::test {
namespace {
namespace fs = std::filesystem;

// Each log line is one JSON string. Duplicates collapse and order is dropped, so the check below
// does not depend on how many times or in what order links were opened.
std::set<std::string> recorded(const fs::path& log) {
  std::set<std::string> urls;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) urls.insert(json::parse(line).get<std::string>());
  return urls;
}

TEST(SystemCommands, OpenExternalHandsTheNormalisedLinkToTheBrowser) {
  TempDir dir;
  const fs::path log = dir / "opened.log";
  const fs::path marker = dir / "ran";
  // Runs the recorder's install step with the scratch data folder, config folder and log path,
  // each single-quoted for the shell. A nonzero exit stops the test before the driver starts.
  const std::string install = "/usr/bin/python3 " + std::string(VEXLO_SOURCE_DIR) +
                              "/tests/fixtures/url_recorder.py install '" + (dir / "data").string() + "' '" +
                              (dir / "config").string() + "' '" + log.string() + "'";
  ASSERT_EQ(std::system(install.c_str()), 0);
  DriverProcess d(scratch_home_env(dir.path()));

  EXPECT_EQ(ok_value(d.call("open_external", {{"url", "HTTPS://EXAMPLE.COM"}})), nullptr);
  // Shell substitution text is passed through as part of the path. Its space reaches the log as
  // %20, and the marker file must never appear.
  EXPECT_EQ(ok_value(d.call("open_external", {{"url", "https://example.com/$(touch " + marker.string() + ")"}})),
            nullptr);
  // A scheme other than https is refused with one message. A link with no scheme, or with a space
  // in its host, is refused with the other.
  const struct {
    const char* url;
    std::string_view message;
  } refused[] = {
      {"mailto:someone@example.com", web_links_only_message}, {"file:///etc/passwd", web_links_only_message},
      {"javascript:alert(1)", web_links_only_message},        {"example.com", invalid_link_message},
      {"https://exa mple.com", invalid_link_message},
  };
  for (const auto& r : refused) EXPECT_EQ(err_value(d.call("open_external", {{"url", r.url}})), r.message) << r.url;
  // Without a url key, the argument check fails before any link check is reached.
  EXPECT_EQ(err_value(d.call("open_external")),
            "invalid args `url` for command `open_external`: missing required key url");

  const std::set<std::string> expected = {"https://example.com/",
                                          "https://example.com/$(touch%20" + marker.string() + ")"};
  // The log is written by another process, so this polls up to 600 times at 50 ms each (30 s)
  // until the set matches.
  for (int i = 0; i < 600 && recorded(log) != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(recorded(log), expected);
  EXPECT_FALSE(fs::exists(marker)) << "a link is never run as a command";
}

TEST(SystemCommands, EnvInfoNamesThisSystem) {
  TempDir dir;
  DriverProcess d(scratch_home_env(dir.path()));
  const json first = ok_value(d.call("env_info"));
  json expected = json::parse(R"J({"appId":"app.vexlo.desktop","appVersion":"0.4.0","arch":"x86_64","os":"Linux",
                                   "shell":"bash (bash --noprofile --norc -c)"})J");
  // dataDir comes from the scratch home: <dir>/data/app.vexlo.desktop.
  expected["dataDir"] = (dir / "data" / "app.vexlo.desktop").string();
  EXPECT_EQ(first, expected);
  // A second call must return the same value.
  EXPECT_EQ(ok_value(d.call("env_info")), first);
}

// The page reads EnvInfo in its documented order, not sorted by name; the
// envelope around it keeps byte order.
TEST(SystemCommands, EnvInfoKeepsItsMemberOrderOnTheWire) {
  TempDir dir;
  DriverProcess d(scratch_home_env(dir.path()));
  // call_text returns the raw reply line. It is compared byte for byte, so both the envelope's key
  // order and the value's key order (os, arch, shell, appVersion, appId, dataDir) are checked.
  const std::string line = d.call_text("env_info");
  EXPECT_EQ(line, R"J({"id":1000000,"kind":"reply","ok":true,"value":{"os":"Linux","arch":"x86_64",)J"
                  R"J("shell":"bash (bash --noprofile --norc -c)","appVersion":"0.4.0","appId":"app.vexlo.desktop",)J"
                  R"J("dataDir":")J" +
                      (dir / "data" / "app.vexlo.desktop").string() + R"J("}})J");
}

}  // namespace
}  // namespace vexlo::test
