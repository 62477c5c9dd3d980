// The shell settings and the hot-key check end to end through vexlo-driver,
// with real key grabs on an X display (Xvfb), a real start-up entry and
// shell.json in a scratch home.
#include "shell/shell_settings.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <filesystem>

#include "platform/key_codes.h"
#include "support/driver_process.h"
#include "support/frozen.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace vexlo::test {
namespace {
namespace fs = std::filesystem;

// These are the X modifier masks for the grabs the tests probe with free_to_grab and HeldKey.
constexpr unsigned ctrl_alt = x_modifier::control | x_modifier::alt;
constexpr unsigned ctrl_shift = x_modifier::control | x_modifier::shift;

// A driver in a scratch home, on the test's X display (or on none).
class ShellDriver {
 public:
  // When stored is not empty it becomes shell.json before the driver starts, so the driver finds
  // it at start. When display is false, the driver starts with DISPLAY empty, so it has no X
  // display.
  explicit ShellDriver(const std::vector<std::string>& args = {}, bool display = true, const std::string& stored = "")
      : data_(dir_.path() / "data" / "app.vexlo.desktop") {
    if (!stored.empty()) write_file(data_ / "shell.json", stored);
    auto env = scratch_home_env(dir_.path());
    if (!display) env.emplace_back("DISPLAY=");
    driver_ = std::make_unique<DriverProcess>(env, args);
  }

  json call(const std::string& cmd, const json& args = json::object()) { return driver_->call(cmd, args); }
  std::string call_text(const std::string& cmd, const json& args = json::object()) {
    return driver_->call_text(cmd, args);
  }
  // info fails the test through ok_value unless the reply is ok. set wraps the patch as the patch
  // argument of shell_settings_set and returns the whole reply, ok or not.
  json info() { return ok_value(call("shell_settings_get")); }
  json set(const json& patch) { return call("shell_settings_set", {{"patch", patch}}); }
  const fs::path& data() const { return data_; }
  fs::path autostart_entry() const { return dir_.path() / "config" / "autostart" / "app.vexlo.desktop.desktop"; }
  json stored() const { return json::parse(read_file(data_ / "shell.json")); }

 private:
  // dir_ must stay declared before data_, because members are built in declaration order and data_
  // is computed from dir_.path() in the initializer list.
  TempDir dir_;
  fs::path data_;
  std::unique_ptr<DriverProcess> driver_;
};

// Builds the hotkeyStatus object the driver answers, with skipped set to false.
json status(const json& registered, const json& error) {
  return json{{"registered", registered}, {"error", error}, {"skipped", false}};
}

// Starts from the default settings and replaces each top-level member named in changes. For
// example, {closeToTray:true} gives the defaults with closeToTray true.
json settings_with(const json& changes) {
  json s = json::parse(R"({"autostart":false,"closeToTray":false,"hotkey":"Ctrl+Alt+Space","notifications":false,
                           "trayHintShown":false})");
  s.update(changes);
  return s;
}

// Whether another client could grab the key now (false while the driver holds it).
bool free_to_grab(int evdev, unsigned modifiers) { return HeldKey(evdev + 8, modifiers).ok(); }

TEST(ShellSettings, CheckTableThroughTheCommand) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.problem();
  ShellDriver d;
  // The answer of shell_settings_set: the stored canonical text, or the rejection.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"ctrl+alt+space", "Ctrl+Alt+Space"},
      {"CTRL + ALT + SPACE", "Ctrl+Alt+Space"},
      {"Control+Option+space", "Ctrl+Alt+Space"},
      {"CmdOrCtrl+Shift+k", "Ctrl+Shift+K"},
      {"Shift+Ctrl+k", "Ctrl+Shift+K"},
      {"  ctrl + shift + k  ", "Ctrl+Shift+K"},
      {"Alt+Shift+5", "Alt+Shift+5"},
      {"Ctrl+Alt+Shift+F5", "Ctrl+Alt+Shift+F5"},
      {"ctrl+shift+up", "Ctrl+Shift+ArrowUp"},
      {"ctrl+shift+/", "Ctrl+Shift+Slash"},
      {"Ctrl+Shift+KeyK", "Ctrl+Shift+K"},
      {"Ctrl+Shift+Digit0", "Ctrl+Shift+0"},
      {"Ctrl+Alt+numpad7", "Ctrl+Alt+Numpad7"},
      // 40 bytes after trimming pass, 41 do not; blanks around do not count.
      {"  Ctrl     +     Alt   +   Shift   +   F24  ", "Ctrl+Alt+Shift+F24"},
      {"Ctrl      +     Alt   +   Shift   +   F24", "invalid"},
      {"K", "needs_modifiers"},
      {"Ctrl", "invalid"},
      {"Ctrl+Alt", "invalid"},
      {"Ctrl++K", "invalid"},
      {"+Ctrl+K", "invalid"},
      {"K+Ctrl", "invalid"},
      {"Ctrl+K+L", "invalid"},
      {"Ctrl+Shift+Page Up", "invalid"},
      {"Ctrl+Shift+ç", "invalid"},
      {"Ctrl+K", "needs_modifiers"},
      {"Alt+K", "needs_modifiers"},
      {"Shift+K", "needs_modifiers"},
      {"Alt+Shift+K", "Alt+Shift+K"},
      {"Super+Ctrl+K", "windows_key"},
      {"Cmd+Alt+K", "windows_key"},
      {"Super+K", "windows_key"},
      {"Ctrl+Alt+Delete", "reserved"},
      {"Ctrl+Shift+Tab", "reserved"},
      {"Ctrl+Alt+Escape", "reserved"},
      {"Ctrl+Alt+Esc", "reserved"},
      {"Alt+Shift+F4", "reserved"},
      {"Ctrl+Shift+ShiftLeft", "reserved"},
      {"Alt+Shift+Space", "reserved"},
      {"Ctrl+Shift+Space", "Ctrl+Shift+Space"},
      {"Ctrl+Alt+K", "altgr"},
      {"Ctrl+Alt+5", "altgr"},
      {"Ctrl+Alt+Slash", "altgr"},
      {"Ctrl+Alt+Shift+K", "Ctrl+Alt+Shift+K"},
      {"Ctrl+Alt+F5", "Ctrl+Alt+F5"},
      {"Ctrl+Alt+ArrowUp", "Ctrl+Alt+ArrowUp"},
  };
  for (const auto& c : cases) {
    const json reply = d.set({{"hotkey", c.text}});
    // An accepted text is read back as the stored hotkey, and a refused one as the reason string
    // in value, such as needs_modifiers.
    const json got = reply["ok"] == true ? reply["value"]["settings"]["hotkey"] : reply["value"];
    EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
  }

  // Every canonical text the program stores is taken back as itself.
  for (const auto& key : platform::physical_keys()) {
    // Ctrl+Alt+Shift keeps every key clear of needs_modifiers and altgr, so reserved is the only
    // refusal the loop allows.
    const json first = d.set({{"hotkey", "Ctrl+Alt+Shift+" + std::string(key.code)}});
    if (first["ok"] != true) {
      EXPECT_EQ(first["value"], "reserved") << key.code;
      continue;
    }
    const json canonical = first["value"]["settings"]["hotkey"];
    // Setting the canonical text again must keep it unchanged and leave it registered with no
    // error.
    const json again = d.set({{"hotkey", canonical}});
    EXPECT_EQ(again["value"]["settings"]["hotkey"], canonical);
    EXPECT_EQ(again["value"]["hotkeyStatus"], status(canonical, nullptr));
  }
}

TEST(ShellSettings, PatchRules) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.problem();
  ShellDriver d;
  // Before any change the defaults are in force: Ctrl+Alt+Space is grabbed from the start and no
  // shell.json exists yet.
  EXPECT_EQ(d.info(), json::parse(R"({"autostartSimulated":false,"defaultHotkey":"Ctrl+Alt+Space",
      "hotkeyStatus":{"error":null,"registered":"Ctrl+Alt+Space","skipped":false},"linkScheme":"vexlo",
      "settings":{"autostart":false,"closeToTray":false,"hotkey":"Ctrl+Alt+Space","notifications":false,
      "trayHintShown":false},"startHidden":false,"storeError":null,"trayAvailable":false})"));
  EXPECT_FALSE(fs::exists(d.data() / "shell.json"));
  EXPECT_FALSE(free_to_grab(KEY_SPACE, ctrl_alt));

  // {} rewrites the document; null and unknown members change nothing.
  EXPECT_EQ(ok_value(d.set(json::object())), d.info());
  EXPECT_EQ(d.stored(), settings_with(json::object()));
  // trayHintShown in a patch is not taken either, so the settings keep it false.
  EXPECT_EQ(ok_value(d.set({{"hotkey", nullptr}, {"trayHintShown", true}, {"x", 1}}))["settings"],
            settings_with(json::object()));
  EXPECT_EQ(d.stored(), settings_with(json::object()));

  // Blanks around the key and its parts are dropped and the text is made canonical. The new key is
  // grabbed and Ctrl+Alt+Space is let go.
  json info = ok_value(d.set({{"hotkey", "  ctrl + shift + k  "}, {"closeToTray", true}, {"notifications", true}}));
  EXPECT_EQ(info["settings"],
            settings_with({{"hotkey", "Ctrl+Shift+K"}, {"closeToTray", true}, {"notifications", true}}));
  EXPECT_EQ(info["hotkeyStatus"], status("Ctrl+Shift+K", nullptr));
  EXPECT_TRUE(free_to_grab(KEY_SPACE, ctrl_alt));
  EXPECT_FALSE(free_to_grab(KEY_K, ctrl_shift));

  // A text of blanks only clears the hot key: it is null in the settings and in shell.json,
  // nothing is registered, and Ctrl+Shift+K is free again.
  info = ok_value(d.set({{"hotkey", " \t "}}));
  EXPECT_EQ(info["settings"]["hotkey"], nullptr);
  EXPECT_EQ(info["hotkeyStatus"], status(nullptr, nullptr));
  EXPECT_EQ(d.stored()["hotkey"], nullptr);
  EXPECT_TRUE(free_to_grab(KEY_K, ctrl_shift));

  // Wrong shapes are refused before anything changes.
  const std::string prefix = "invalid args `patch` for command `shell_settings_set`: ";
  // Each refusal names the argument and the command, then the decoding error of the patch. A
  // missing patch argument is refused the same way.
  EXPECT_EQ(err_value(d.set("x")), prefix + "invalid type: string \"x\", expected struct ShellPatch");
  EXPECT_EQ(err_value(d.set(nullptr)), prefix + "invalid type: null, expected struct ShellPatch");
  EXPECT_EQ(err_value(d.set({{"closeToTray", "yes"}})), prefix + "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(err_value(d.set({{"hotkey", 5}})), prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(err_value(d.call("shell_settings_set")), prefix + "missing required key patch");
}

TEST(ShellSettings, StartUpEntry) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.problem();
  ShellDriver d;
  // The entry's Exec line carries the driver path and --minimized, each in double quotes.
  ASSERT_TRUE(ok_value(d.set({{"autostart", true}}))["settings"]["autostart"]);
  const std::string entry = read_file(d.autostart_entry());
  EXPECT_NE(entry.find("\nExec=\"" + std::string(VEXLO_DRIVER_PATH) + "\" \"--minimized\"\n"), std::string::npos)
      << entry;
  EXPECT_EQ(entry.find("[Desktop Entry]\nType=Application\n"), 0u) << entry;

  // The stored value is trusted: asking again does not write the entry again.
  fs::remove(d.autostart_entry());
  EXPECT_TRUE(ok_value(d.set({{"autostart", true}}))["settings"]["autostart"]);
  EXPECT_FALSE(fs::exists(d.autostart_entry()));
  // A file planted at the entry's path is removed when autostart turns false, whatever it holds. A
  // second false with no file still succeeds.
  test::write_file(d.autostart_entry(), "x");
  EXPECT_FALSE(ok_value(d.set({{"autostart", false}}))["settings"]["autostart"]);
  EXPECT_FALSE(fs::exists(d.autostart_entry()));
  EXPECT_FALSE(ok_value(d.set({{"autostart", false}}))["settings"]["autostart"]);
}

TEST(ShellSettings, AFailedChangeTakesBackWhatItChanged) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.problem();
  ShellDriver d;
  ok_value(d.set({{"hotkey", "Ctrl+Shift+J"}}));

  // The start-up entry cannot be written: the key of before is back.
  fs::create_directories(d.autostart_entry().parent_path());
  {
    // Frozen makes the autostart folder unwritable for its scope; where it cannot, the rest of the
    // test is skipped.
    Frozen frozen(d.autostart_entry().parent_path(), Frozen::Kind::folder);
    if (!frozen.ok()) GTEST_SKIP() << "no way to make a folder unwritable here";
    // This one patch touches three settings. Its failure leaves none of them changed, as the
    // checks below show, and the error text names the entry write.
    const json reply = d.set({{"hotkey", "Ctrl+Shift+L"}, {"autostart", true}, {"closeToTray", true}});
    ASSERT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["value"].get<std::string>().starts_with("autostart: cannot write ")) << reply;
  }
  json info = d.info();
  EXPECT_EQ(info["hotkeyStatus"], status("Ctrl+Shift+J", nullptr));
  EXPECT_EQ(info["settings"], settings_with({{"hotkey", "Ctrl+Shift+J"}}));
  // J held by the driver and L free show that the driver's grab ended back on J.
  EXPECT_FALSE(free_to_grab(KEY_J, ctrl_shift));
  EXPECT_TRUE(free_to_grab(KEY_L, ctrl_shift));

  // shell.json cannot be written: the start-up entry is taken away again
  // and the key of before is back.
  {
    // Reaching this block means Frozen already worked on a folder above, so here it is asserted
    // rather than skipped.
    Frozen frozen(d.data(), Frozen::Kind::folder);
    ASSERT_TRUE(frozen.ok());
    const json reply = d.set({{"hotkey", "Ctrl+Shift+M"}, {"autostart", true}});
    ASSERT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["value"].get<std::string>().starts_with("Yazılamadı: ")) << reply;
    EXPECT_FALSE(fs::exists(d.autostart_entry()));
  }
  info = d.info();
  EXPECT_EQ(info["hotkeyStatus"], status("Ctrl+Shift+J", nullptr));
  EXPECT_EQ(info["settings"], settings_with({{"hotkey", "Ctrl+Shift+J"}}));
  // shell.json still holds the earlier document, so nothing of the failed patch reached it.
  EXPECT_EQ(d.stored(), settings_with({{"hotkey", "Ctrl+Shift+J"}}));
  EXPECT_FALSE(free_to_grab(KEY_J, ctrl_shift));
  EXPECT_TRUE(free_to_grab(KEY_M, ctrl_shift));
}

TEST(ShellSettings, AKeyAnotherProgramHolds) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.problem();
  // Another X client grabs Ctrl+Alt+F5 first. X keycodes are the evdev codes plus 8.
  HeldKey other(KEY_F5 + 8, ctrl_alt);
  ASSERT_TRUE(other.ok());

  // At start: refused, nothing registered.
  {
    // The block ends this driver before the next one starts, so only one driver runs at a time.
    ShellDriver d({}, true, R"({"hotkey":"Ctrl+Alt+F5"})");
    EXPECT_EQ(d.info()["hotkeyStatus"], status(nullptr, "in_use"));
  }
  // Later: refused, the key of before registered again.
  ShellDriver d;
  EXPECT_EQ(err_value(d.set({{"hotkey", "ctrl+alt+f5"}})), "in_use");
  const json info = d.info();
  // The status keeps in_use from the refused change while reporting the earlier key as registered.
  EXPECT_EQ(info["hotkeyStatus"], status("Ctrl+Alt+Space", "in_use"));
  EXPECT_EQ(info["settings"]["hotkey"], "Ctrl+Alt+Space");
  EXPECT_FALSE(free_to_grab(KEY_SPACE, ctrl_alt));
}

TEST(ShellSettings, StoredDocumentAndLaunchArguments) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.problem();
  // A stored document with one member of the wrong type is not read at all, so the default key is
  // registered rather than Ctrl+Shift+K. A stored key the check refuses, like Ctrl+K, is read but
  // registers nothing and reports no error.
  const struct {
    const char* stored;
    json hotkey_status;
  } cases[] = {
      {R"({"hotkey":null})", status(nullptr, nullptr)},
      {R"({"closeToTray":"yes","hotkey":"Ctrl+Shift+K"})", status("Ctrl+Alt+Space", nullptr)},
      {R"({"hotkey":"Ctrl+K"})", status(nullptr, nullptr)},
      {"not json", status("Ctrl+Alt+Space", nullptr)},
  };
  for (const auto& c : cases) {
    ShellDriver d({}, true, c.stored);
    EXPECT_EQ(d.info()["hotkeyStatus"], c.hotkey_status) << c.stored;
  }

  // A member the document does not know is dropped at the next save.
  ShellDriver extra({}, true, R"({"notifications":true,"extra":1})");
  EXPECT_EQ(ok_value(extra.set(json::object()))["settings"], settings_with({{"notifications", true}}));
  EXPECT_EQ(extra.stored(), settings_with({{"notifications", true}}));

  // Only an argument exactly equal to --minimized, at any position, starts the driver hidden. A
  // change of case or an added value both fail the match.
  const struct {
    std::vector<std::string> args;
    bool hidden;
  } launches[] = {
      {{"--minimized"}, true},
      {{"x", "--minimized", "vexlo://open"}, true},
      {{"--Minimized"}, false},
      {{"--minimized=1"}, false},
      {{}, false},
  };
  for (const auto& l : launches) {
    ShellDriver d(l.args);
    EXPECT_EQ(d.info()["startHidden"], l.hidden) << (l.args.empty() ? "" : l.args[0]);
  }
}

// The page reads ShellInfo in its documented order, the settings in their
// declared order and the status as registered, error, skipped; the envelope
// keeps byte order, and shell.json stays sorted.
TEST(ShellSettings, ShellInfoKeepsItsMemberOrderOnTheWire) {
  // With no X display the status reads unsupported, which fixes the expected text below.
  ShellDriver d({}, false);
  // The first two calls of a new driver carry ids 1'000'000 and 1'000'001. The members must come
  // in exactly this order, byte for byte.
  const auto reply = [](int id, bool close_to_tray) {
    return R"({"id":)" + std::to_string(id) + R"(,"kind":"reply","ok":true,"value":{"settings":{"closeToTray":)" +
           (close_to_tray ? "true" : "false") +
           R"(,"notifications":false,"autostart":false,"hotkey":"Ctrl+Alt+Space","trayHintShown":false},)"
           R"("hotkeyStatus":{"registered":null,"error":"unsupported","skipped":false},"defaultHotkey":"Ctrl+Alt+Space",)"
           R"("startHidden":false,"autostartSimulated":false,"linkScheme":"vexlo","trayAvailable":false,"storeError":null}})";
  };
  EXPECT_EQ(d.call_text("shell_settings_get"), reply(1'000'000, false));
  EXPECT_EQ(d.call_text("shell_settings_set", {{"patch", {{"closeToTray", true}}}}), reply(1'000'001, true));
  // The file written by the set lists its members sorted by name, unlike the reply.
  EXPECT_EQ(read_file(d.data() / "shell.json"), R"({"autostart":false,"closeToTray":true,"hotkey":"Ctrl+Alt+Space",)"
                                                R"("notifications":false,"trayHintShown":false})");
}

TEST(ShellSettings, WithoutAnXDisplayTheHotKeyIsUnsupported) {
  ShellDriver d({}, false);
  EXPECT_EQ(d.info()["hotkeyStatus"], status(nullptr, "unsupported"));
  // Setting a key is refused as unsupported and the default stays. Clearing it with an empty text
  // is still taken and leaves the status all null.
  EXPECT_EQ(err_value(d.set({{"hotkey", "Ctrl+Shift+K"}})), "unsupported");
  EXPECT_EQ(d.info()["settings"]["hotkey"], "Ctrl+Alt+Space");
  const json removed = ok_value(d.set({{"hotkey", ""}}));
  EXPECT_EQ(removed["settings"]["hotkey"], nullptr);
  EXPECT_EQ(removed["hotkeyStatus"], status(nullptr, nullptr));
}

}  // namespace
}  // namespace vexlo::test
