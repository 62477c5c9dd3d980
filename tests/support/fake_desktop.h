#pragma once
// A desktop for tests of the shell's logic: a window with plain state flags,
// hot keys, notifications, a tray and a start-up entry that record what was
// asked of them and can be told to refuse.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "shell/shell_state.h"

namespace vexlo::test {

class FakeWindow : public platform::MainWindow {
 public:
  bool is_visible = false;
  bool is_minimized = false;
  bool is_focused = false;
  std::optional<platform::WindowTheme> theme;
  int drags = 0;
  std::vector<std::string> calls;  // "show", "restore", "focus", "hide", "minimize"

  // Shown, restored and focused, as the user sees a window in front.
  void put_in_front();

  bool visible() const override { return is_visible; }
  bool minimized() const override { return is_minimized; }
  bool focused() const override { return is_focused; }
  void show() override;
  void restore() override;
  void focus(std::uint32_t time) override;
  void hide() override;
  void minimize() override;
  std::expected<void, std::string> set_theme(platform::WindowTheme theme) override;
  std::expected<void, std::string> begin_drag() override;
};

class FakeHotkeys : public platform::GlobalHotkeys {
 public:
  // Chords another program holds (by evdev code and modifiers).
  std::set<std::tuple<bool, bool, bool, int>> taken;
  bool unsupported = false;
  std::optional<platform::HotkeyChord> registered;
  Handler handler;

  void set_handler(Handler h) override { handler = std::move(h); }
  void unregister_all() override { registered.reset(); }
  std::expected<void, platform::HotkeyRefusal> register_key(const platform::HotkeyChord& chord) override;
};

class FakeNotifier : public platform::Notifier {
 public:
  struct Shown {
    std::string title;
    std::optional<std::string> body;
  };
  std::vector<Shown> shown() const;
  void show(const std::string& title, const std::optional<std::string>& body) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

class FakeTray : public platform::Tray {
 public:
  platform::TrayLabels labels;
  bool host = true;
  void set_labels(const platform::TrayLabels& l) override { labels = l; }
  bool host_present() const override { return host; }
};

class FakeAutostart : public platform::Autostart {
 public:
  bool enabled = false;
  int calls = 0;
  std::optional<std::string> refusal;  // the error every call answers
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;
};

// One of each, handed to set-up as its DesktopServices.
struct FakeDesktop {
  std::shared_ptr<FakeHotkeys> hotkeys = std::make_shared<FakeHotkeys>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();

  DesktopServices services() const;
};

}  // namespace vexlo::test
