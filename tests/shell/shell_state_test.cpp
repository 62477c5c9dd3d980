#include "shell/shell_state.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/os_error.h"
#include "support/failing_opens.h"
#include "support/odd_files.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

TEST(ShellSettings, ReadingRules) {
  const json defaults = settings_json(ShellSettings{});
  EXPECT_EQ(defaults, json::parse(R"({"autostart":false,"closeToTray":false,"hotkey":"Ctrl+Alt+Space",
                                      "notifications":false,"trayHintShown":false})"));
  const struct {
    const char* stored;
    json expected;  // the settings, or what is wrong with them (a string)
  } cases[] = {
      {"null", defaults},
      {"{}", defaults},
      {R"({"hotkey":null})", json::parse(R"({"autostart":false,"closeToTray":false,"hotkey":null,
                                              "notifications":false,"trayHintShown":false})")},
      {R"({"closeToTray":true,"notifications":true,"autostart":true,"hotkey":"Ctrl+K","trayHintShown":true,"x":1})",
       json::parse(R"({"autostart":true,"closeToTray":true,"hotkey":"Ctrl+K","notifications":true,
                       "trayHintShown":true})")},
      {R"({"CloseToTray":true})", defaults},
      // What cannot be read as settings is said, never taken for the defaults.
      {"[true]", "not an object"},
      {"\"x\"", "not an object"},
      {R"({"closeToTray":"yes","hotkey":"Ctrl+K"})", "closeToTray: not a boolean"},
      {R"({"notifications":1})", "notifications: not a boolean"},
      {R"({"hotkey":5,"autostart":true})", "hotkey: neither a string nor null"},
  };
  for (const auto& c : cases) {
    const auto read = read_shell_settings(json::parse(c.stored));
    EXPECT_EQ(read ? settings_json(*read) : json(read.error()), c.expected) << c.stored;
  }
}

TEST(ShellState, PendingLinksAreTakenOnceInOrder) {
  ShellState st(ShellStateOptions{});
  st.push_pending_link("vexlo://a");
  st.push_pending_link("vexlo://b");
  EXPECT_EQ(st.take_pending_links(), (std::vector<std::string>{"vexlo://a", "vexlo://b"}));
  EXPECT_TRUE(st.take_pending_links().empty());
}

TEST(ShellState, SettingsGetAnswersShellInfo) {
  test::TestApp app;
  test::write_file(app.data_dir() / "shell.json", R"({"hotkey":null})");  // read at start only
  const json info = test::ok_value(app.call("shell_settings_get"));
  EXPECT_EQ(info, json::parse(R"({"autostartSimulated":false,"defaultHotkey":"Ctrl+Alt+Space",
      "hotkeyStatus":{"error":null,"registered":"Ctrl+Alt+Space","skipped":false},"linkScheme":"vexlo",
      "settings":{"autostart":false,"closeToTray":false,"hotkey":"Ctrl+Alt+Space","notifications":false,
      "trayHintShown":false},"startHidden":false,"storeError":null,"trayAvailable":false})"));
}

// shell.json that cannot be read, for a passing fault or for what stands
// there: the settings shown are the defaults, with storeError naming the
// file and the error, and a change is refused naming them. Once it can be
// read, the next look shows what it stores, its hot key registered.
TEST(ShellState, SettingsThatCannotBeReadAreNamedUntilTheyCanBe) {
  struct Case {
    std::string name;
    std::optional<std::string> odd_kind;  // else the file is there and its opens fail
    int error;                            // of the opens
    std::string said;                     // of the file
  };
  std::vector<Case> cases = {{"EACCES (another user's file)", std::nullopt, EACCES, os_error_text(EACCES)},
                             {"EIO", std::nullopt, EIO, os_error_text(EIO)}};
  for (const auto& odd : test::odd_files()) cases.push_back({odd.kind, odd.kind, 0, odd.said});
  const std::string stored = R"({"closeToTray":true,"hotkey":"Ctrl+Shift+K"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::FailingOpens> failing;
    test::TestApp app([&](const std::filesystem::path& data_dir) {
      if (c.odd_kind) {
        test::plant_odd_file(data_dir / "shell.json", *c.odd_kind);
      } else {
        test::write_file(data_dir / "shell.json", stored);
        failing.emplace("shell.json", c.error, -1);
      }
    });
    const auto path = app.data_dir() / "shell.json";
    const std::string store_error = path.string() + ": " + c.said;
    json info = test::ok_value(app.call("shell_settings_get"));
    EXPECT_EQ(info["storeError"], store_error);
    EXPECT_EQ(info["settings"], settings_json(ShellSettings{}));
    EXPECT_EQ(test::err_value(app.call("shell_settings_set", {{"patch", {{"closeToTray", true}}}})),
              "Okunamadı: " + store_error);
    EXPECT_EQ(test::ok_value(app.call("shell_settings_get"))["storeError"], store_error);

    failing.reset();
    if (c.odd_kind) {
      std::filesystem::remove(path);
      test::write_file(path, stored);
    }
    info = test::ok_value(app.call("shell_settings_get"));
    EXPECT_EQ(info["storeError"], nullptr);
    EXPECT_EQ(info["settings"]["closeToTray"], true);
    EXPECT_EQ(info["settings"]["hotkey"], "Ctrl+Shift+K");
    EXPECT_EQ(info["hotkeyStatus"]["registered"], "Ctrl+Shift+K");
    EXPECT_EQ(test::read_file(path), stored);
  }
}

}  // namespace
}  // namespace vexlo
