// What the hot key, the close button, notifications and the tray menu do to
// window "main" and its page, on a fake desktop.
#include "shell/window_life.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/hotkey.h"
#include "shell/shell_state.h"
#include "shell/tray_menu.h"
#include "store/json_file.h"
#include "support/failing_opens.h"
#include "support/frozen.h"
#include "support/launches.h"
#include "support/test_env.h"

namespace vexlo::test {
namespace {
namespace fs = std::filesystem;

// A set-up app whose window "main" is a FakeWindow, with a tray.
class Desk {
 public:
  explicit Desk(const std::string& stored = "", bool with_tray = true)
      : app_([&](const fs::path& data) {
          if (!stored.empty()) write_file(data / "shell.json", stored);
        }) {
    if (with_tray) st().attach_tray(tray);
    // The page listens to the shell's actions, as its start does.
    (void)app_.host().host_command(platform::host_command::listen, {{"event", "shell-action"}});
    st().attach_window(
        ShellWindow{&window, &app_.host(), [this](int code) { exits.push_back(code); }, [this] { ++page_backs; }});
  }

  ShellState& st() { return *app_.managed().st; }
  TestApp& app() { return app_; }
  // The "shell-action" words the page got.
  std::vector<std::string> actions() {
    std::vector<std::string> out;
    for (const auto& m : app_.host().messages()) {
      if (m["kind"] == "event" && m["event"] == "shell-action") out.push_back(m["payload"]);
    }
    return out;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& n : app_.desktop().notifier->shown()) out.push_back(n.title);
    return out;
  }
  void press() { app_.desktop().hotkeys->handler(true, 0); }

  FakeWindow window;
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::vector<int> exits;
  int page_backs = 0;

 private:
  TestApp app_;
};

using Calls = std::vector<std::string>;
const Calls brought_forward = {"show", "restore", "focus"};

// A server taking later launches in `dir`, held by `st` as start-up does.
void hold_launches(ShellState& st, const fs::path& dir) {
  auto server = serve_launches(dir);
  ASSERT_NE(server, nullptr);
  st.hold_launch_server(std::move(server));
}

TEST(WindowLife, HotKeyBringsTheWindowForwardOrPutsItAway) {
  enum class Start { hidden, minimized, behind, in_front };
  const struct {
    Start start;
    const char* stored;
    bool tray_host;
    Calls calls;
    std::vector<std::string> actions;
  } cases[] = {
      {Start::hidden, R"({"closeToTray":true})", true, brought_forward, {"quick_ask"}},
      {Start::minimized, R"({"closeToTray":true})", true, brought_forward, {"quick_ask"}},
      {Start::behind, R"({"closeToTray":true})", true, brought_forward, {"quick_ask"}},
      {Start::in_front, R"({"closeToTray":true})", true, {"hide"}, {}},
      {Start::in_front, R"({"closeToTray":false})", true, {"minimize"}, {}},
      // With no panel to bring it back from, a window is never hidden.
      {Start::in_front, R"({"closeToTray":true})", false, {"minimize"}, {}},
  };
  for (const auto& c : cases) {
    Desk desk(c.stored);
    desk.tray->host = c.tray_host;
    desk.window.put_in_front();
    if (c.start == Start::hidden) desk.window.is_visible = false;
    if (c.start == Start::minimized) desk.window.is_minimized = true;
    if (c.start == Start::behind) desk.window.is_focused = false;
    desk.press();
    EXPECT_EQ(desk.window.calls, c.calls) << static_cast<int>(c.start) << c.stored << c.tray_host;
    EXPECT_EQ(desk.actions(), c.actions);
  }

  // A release does nothing; neither does a press without a window.
  Desk desk;
  desk.app().desktop().hotkeys->handler(false, 0);
  EXPECT_TRUE(desk.window.calls.empty());
  desk.st().attach_window({});
  desk.press();
  EXPECT_TRUE(desk.actions().empty());
}

// A window that lost its page always offers the way back: every way that
// shows the window (the tray's items, the hot key) asks for the page too.
TEST(WindowLife, EveryWayToTheWindowBringsItsPageBack) {
  Desk desk(R"({"hotkey":"Ctrl+Shift+K"})");
  handle_tray_menu_event(desk.st(), platform::TrayItem::open);
  EXPECT_EQ(desk.page_backs, 1);
  handle_tray_menu_event(desk.st(), platform::TrayItem::new_chat);
  EXPECT_EQ(desk.page_backs, 2);
  desk.window.hide();  // put away: the key brings it back
  desk.press();
  EXPECT_EQ(desk.page_backs, 3);
}

TEST(WindowLife, CloseKeepsTheProgramInTheTrayOnlyWhenAsked) {
  const std::string hint = "Vexlo is still running in the tray";
  {
    Desk desk(R"({"closeToTray":false})");
    EXPECT_FALSE(keep_running_on_close(desk.st()));
  }
  {
    Desk desk(R"({"closeToTray":true})");
    desk.st().quitting = true;
    EXPECT_FALSE(keep_running_on_close(desk.st()));
    EXPECT_TRUE(desk.window.calls.empty());
  }
  {
    // Hidden, with the hint once (notifications off), trayHintShown stored.
    Desk desk(R"({"closeToTray":true})");
    EXPECT_TRUE(keep_running_on_close(desk.st()));
    EXPECT_EQ(desk.window.calls, Calls{"hide"});
    ASSERT_EQ(desk.app().desktop().notifier->shown().size(), 1u);
    EXPECT_EQ(desk.app().desktop().notifier->shown()[0].title, hint);
    EXPECT_EQ(desk.app().desktop().notifier->shown()[0].body, "To quit, choose Quit from the tray icon's menu.");
    EXPECT_EQ(json::parse(read_file(desk.app().data_dir() / "shell.json"))["trayHintShown"], true);
    EXPECT_TRUE(keep_running_on_close(desk.st()));
    EXPECT_EQ(desk.titles(), std::vector<std::string>{hint});
  }
  {
    // No panel: nothing could bring a hidden window back nor offer Quit, so
    // closing ends the program as with the setting off; no hint, nothing
    // stored, and the settings say that a tray is missing.
    Desk desk(R"({"closeToTray":true})");
    desk.tray->host = false;
    EXPECT_FALSE(keep_running_on_close(desk.st()));
    EXPECT_TRUE(desk.window.calls.empty());
    EXPECT_TRUE(desk.titles().empty());
    EXPECT_EQ(ok_value(desk.app().call("shell_settings_get"))["trayAvailable"], false);
    desk.tray->host = true;
    EXPECT_EQ(ok_value(desk.app().call("shell_settings_get"))["trayAvailable"], true);
    EXPECT_FALSE(desk.st().settings().tray_hint_shown);
    EXPECT_FALSE(fs::exists(desk.app().data_dir() / "shell.json.tmp"));
  }
  {
    // The flag cannot be stored: the hint shows all the same, in Turkish.
    Desk desk(R"({"closeToTray":true})");
    desk.app().call("shell_set_lang", {{"lang", "tr"}});
    Frozen frozen(desk.app().data_dir(), Frozen::Kind::folder);
    if (!frozen.ok()) GTEST_SKIP() << "no way to make a folder unwritable here";
    EXPECT_TRUE(keep_running_on_close(desk.st()));
    EXPECT_EQ(desk.titles(), std::vector<std::string>{"Vexlo bildirim alanında çalışmaya devam ediyor"});
    EXPECT_TRUE(desk.st().settings().tray_hint_shown);
  }
}

// The hint's save while shell.json could not be read writes nothing over
// it, whatever the settings in force: while the read still fails, and when
// it works again (the stored settings come into force instead).
TEST(WindowLife, TheTrayHintNeverWritesOverSettingsThatCouldNotBeRead) {
  const std::string stored = R"({"closeToTray":true,"hotkey":null,"notifications":true})";
  for (const bool readable_again : {false, true}) {
    SCOPED_TRACE(readable_again ? "readable again" : "still unreadable");
    TempDir dir;
    write_file(dir / "shell.json", stored);
    std::optional<FailingOpens> failing(std::in_place, "shell.json", EIO, -1);
    FakeDesktop fakes;
    ShellStateOptions options;
    options.settings_path = dir / "shell.json";
    options.settings.close_to_tray = true;
    options.settings_unread = options.settings_path.string() + ": Input/output error (os error 5)";
    options.documents = std::make_shared<PathLocks>();
    options.desktop = fakes.services();
    ShellState st(std::move(options));
    FakeWindow window;
    st.attach_window(ShellWindow{&window, nullptr, nullptr, nullptr});
    st.attach_tray(std::make_shared<FakeTray>());
    if (readable_again) failing.reset();

    EXPECT_TRUE(keep_running_on_close(st));
    EXPECT_EQ(window.calls, Calls{"hide"});
    failing.reset();
    EXPECT_EQ(read_file(dir / "shell.json"), stored);
    EXPECT_FALSE(fs::exists(dir / "shell.tmp"));
    EXPECT_EQ(st.settings_unread().has_value(), !readable_again);
    EXPECT_EQ(st.settings().notifications, readable_again);
  }
}

TEST(WindowLife, NotifyOnlyWhenTheUserLooksElsewhere) {
  enum class Window { in_front, minimized, hidden, behind, none };
  const struct {
    bool on;
    Window window;
    const char* kind;
    const char* lang;
    json reply;
    const char* title;
  } cases[] = {
      {false, Window::minimized, "finished", "en", false, nullptr},
      {true, Window::in_front, "finished", "en", false, nullptr},
      {true, Window::minimized, "finished", "en", true, "Vexlo finished a task"},
      {true, Window::hidden, "approval", "en", true, "Vexlo needs your approval"},
      {true, Window::behind, "finished", "en", true, "Vexlo finished a task"},
      {true, Window::none, "finished", "en", true, "Vexlo finished a task"},
      {true, Window::minimized, "approval", "tr", true, "Vexlo onayını bekliyor"},
      {true, Window::minimized, "approval", "TR", true, "Vexlo needs your approval"},
      {true, Window::minimized, "Finished", "en", false, nullptr},
      {true, Window::minimized, "done", "en", false, nullptr},
  };
  for (const auto& c : cases) {
    Desk desk(c.on ? R"({"notifications":true})" : R"({"notifications":false})");
    desk.window.put_in_front();
    if (c.window == Window::minimized) desk.window.is_minimized = true;
    if (c.window == Window::hidden) desk.window.is_visible = false;
    if (c.window == Window::behind) desk.window.is_focused = false;
    if (c.window == Window::none) desk.st().attach_window({});
    ok_value(desk.app().call("shell_set_lang", {{"lang", c.lang}}));
    EXPECT_EQ(ok_value(desk.app().call("shell_notify", {{"kind", c.kind}})), c.reply) << c.kind << c.lang;
    EXPECT_EQ(desk.titles(), c.title ? std::vector<std::string>{c.title} : std::vector<std::string>{});
  }
  Desk desk;
  EXPECT_EQ(err_value(desk.app().call("shell_notify")),
            "invalid args `kind` for command `shell_notify`: missing required key kind");
}

TEST(WindowLife, TrayMenuAndLanguage) {
  Desk desk;
  handle_tray_menu_event(desk.st(), platform::TrayItem::open);
  EXPECT_EQ(desk.window.calls, brought_forward);
  EXPECT_TRUE(desk.actions().empty());
  handle_tray_menu_event(desk.st(), platform::TrayItem::new_chat);
  handle_tray_menu_event(desk.st(), platform::TrayItem::settings);
  handle_tray_menu_event(desk.st(), platform::TrayItem::updates);
  EXPECT_EQ(desk.actions(), (std::vector<std::string>{"new_chat", "settings", "check_updates"}));

  const platform::TrayLabels turkish = {"Vexlo'yu aç", "Yeni sohbet", "Güncellemeleri denetle", "Ayarlar", "Çık"};
  const platform::TrayLabels english = {"Open Vexlo", "New chat", "Check for updates", "Settings", "Quit"};
  for (const auto& [lang, labels] : {std::pair{"tr", turkish}, std::pair{"TR", english}, std::pair{"tr", turkish},
                                     std::pair{"tr-TR", english}, std::pair{"", english}}) {
    EXPECT_EQ(ok_value(desk.app().call("shell_set_lang", {{"lang", lang}})), nullptr);
    EXPECT_EQ(desk.tray->labels, labels) << lang;
  }

  // Without a tray the language is kept all the same.
  Desk trayless("", false);
  EXPECT_EQ(ok_value(trayless.app().call("shell_set_lang", {{"lang", "tr"}})), nullptr);
  EXPECT_EQ(trayless.st().language(), "tr");
}

TEST(WindowLife, ThePagesQuitStopsTakingLaunchesAtOnce) {
  Desk desk;
  hold_launches(desk.st(), desk.app().root() / "run");
  ASSERT_TRUE(takes_launches(desk.app().root() / "run"));
  // The process ends once the reply is out (not run here).
  EXPECT_EQ(ok_value(desk.app().call("shell_quit")), nullptr);
  EXPECT_TRUE(desk.st().quitting);
  EXPECT_FALSE(takes_launches(desk.app().root() / "run"));
}

TEST(WindowLife, ThemeAndDragGoToTheWindow) {
  Desk desk;
  const struct {
    const char* theme;
    platform::WindowTheme expected;
  } cases[] = {
      {"dark", platform::WindowTheme::dark},     {"light", platform::WindowTheme::light},
      {"system", platform::WindowTheme::system}, {"Dark", platform::WindowTheme::system},
      {"", platform::WindowTheme::system},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok_value(desk.app().call("set_native_theme", {{"theme", c.theme}})), nullptr);
    EXPECT_EQ(desk.window.theme, c.expected) << c.theme;
  }
  EXPECT_EQ(ok_value(desk.app().call("window_drag")), nullptr);
  EXPECT_EQ(desk.window.drags, 1);

  desk.st().attach_window({});
  EXPECT_EQ(err_value(desk.app().call("window_drag")), "window main is not open");
  EXPECT_EQ(err_value(desk.app().call("set_native_theme", {{"theme", "dark"}})), "window main is not open");
}

}  // namespace
}  // namespace vexlo::test
