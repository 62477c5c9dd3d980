#include "shell/shell_state.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vexlo {
namespace {

TEST(ShellSettings, ReadingRules) {
  const json defaults = settings_json(ShellSettings{});
  EXPECT_EQ(defaults, json::parse(R"({"autostart":false,"closeToTray":false,"hotkey":"Ctrl+Alt+Space",
                                      "notifications":false,"trayHintShown":false})"));
  const struct {
    const char* stored;
    json expected;
  } cases[] = {
      {"null", defaults},
      {"[true]", defaults},
      {"\"x\"", defaults},
      {"{}", defaults},
      {R"({"hotkey":null})", json::parse(R"({"autostart":false,"closeToTray":false,"hotkey":null,
                                              "notifications":false,"trayHintShown":false})")},
      {R"({"closeToTray":true,"notifications":true,"autostart":true,"hotkey":"Ctrl+K","trayHintShown":true,"x":1})",
       json::parse(R"({"autostart":true,"closeToTray":true,"hotkey":"Ctrl+K","notifications":true,
                       "trayHintShown":true})")},
      // One member of the wrong type discards the whole document.
      {R"({"closeToTray":"yes","hotkey":"Ctrl+K"})", defaults},
      {R"({"notifications":1})", defaults},
      {R"({"hotkey":5,"autostart":true})", defaults},
      {R"({"CloseToTray":true})", defaults},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_json(read_shell_settings(json::parse(c.stored))), c.expected) << c.stored;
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
      "trayHintShown":false},"startHidden":false,"trayAvailable":false})"));
}

}  // namespace
}  // namespace vexlo
