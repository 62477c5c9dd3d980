#pragma once
// What the desktop integration needs of the desktop: window "main" as a
// window among others, one global hot key, notifications, the tray and the
// user's start-up entry. The shell's logic (src/shell/) works against these
// interfaces; src/platform/linux/ implements them, tests use fakes.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace vexlo::platform {

enum class WindowTheme { system, light, dark };

// Window "main" seen from the desktop. Every call on the event-loop thread.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Shown (mapped or minimised), not hidden.
  virtual bool visible() const = 0;
  virtual bool minimized() const = 0;
  // Has the keyboard focus.
  virtual bool focused() const = 0;
  virtual void show() = 0;
  virtual void restore() = 0;
  // Raises and focuses a visible window. `time` is the display server's time
  // of the user action that asks for it (0: now).
  virtual void focus(std::uint32_t time) = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  // The light or dark preference of the window and its page; `system`
  // follows the desktop again.
  virtual std::expected<void, std::string> set_theme(WindowTheme theme) = 0;
  // Starts moving the window with the pointer from the last press of the
  // primary button on the page, when that button is still down; otherwise
  // does nothing.
  virtual std::expected<void, std::string> begin_drag() = 0;
};

// A key with its modifiers, for a global grab.
struct HotkeyChord {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  int evdev = 0;  // the physical key (platform/key_codes.h)
};

enum class HotkeyRefusal {
  in_use,       // another program holds the combination
  unsupported,  // this desktop offers no global keys to programs
};

// One program-wide hot key at a time.
class GlobalHotkeys {
 public:
  // `pressed` true for a press (auto-repeats are not reported), false for the
  // release; `time` is the display server's time of the event. Event-loop
  // thread.
  using Handler = std::function<void(bool pressed, std::uint32_t time)>;

  virtual ~GlobalHotkeys() = default;
  virtual void set_handler(Handler handler) = 0;
  virtual void unregister_all() = 0;
  virtual std::expected<void, HotkeyRefusal> register_key(const HotkeyChord& chord) = 0;
};

// Desktop notifications. Showing never waits for the notification server.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const std::string& title, const std::optional<std::string>& body) = 0;
};

// The five items of the tray menu, in menu order.
enum class TrayItem { open, new_chat, updates, settings, quit };
inline constexpr std::size_t tray_item_count = 5;
using TrayLabels = std::array<std::string, tray_item_count>;

// The tray icon with its menu. Event-loop thread.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual void set_labels(const TrayLabels& labels) = 0;
  // True while a tray host (a panel showing tray icons) is running.
  virtual bool host_present() const = 0;
};

// The user's start-up entry for the program.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace vexlo::platform
