#pragma once
// The desktop integration's managed object (argument key `st`): the stored
// shell settings (shell.json), the hot-key status, links waiting for the
// page, the tray language and a few flags.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vexlo {

inline constexpr std::string_view default_hotkey = "Ctrl+Alt+Space";
// Links a later launch may leave waiting for the page.
inline constexpr std::size_t max_pending_links = 8;

struct ShellSettings {
  bool close_to_tray = false;
  bool notifications = false;
  bool autostart = false;
  std::optional<std::string> hotkey = std::string(default_hotkey);
  bool tray_hint_shown = false;
};

// The members in declared order: closeToTray, notifications, autostart,
// hotkey, trayHintShown.
json settings_json(const ShellSettings& settings);

// The settings held in `value` (what read_json_file gave for shell.json):
// the defaults for anything but an object, and for an object with a member
// of the wrong type; absent members take their defaults.
ShellSettings read_shell_settings(const json& value);

struct HotkeyStatus {
  std::optional<std::string> registered;
  std::optional<std::string> error;
};

struct ShellStateOptions {
  std::filesystem::path settings_path;
  ShellSettings settings;
  std::string tray_id;
  std::filesystem::path notification_log_dir;  // empty: no log
  bool simulate = false;
  bool start_hidden = false;
};

class ShellState {
 public:
  explicit ShellState(ShellStateOptions options);

  const std::filesystem::path& settings_path() const { return options_.settings_path; }
  const std::string& tray_id() const { return options_.tray_id; }
  bool start_hidden() const { return options_.start_hidden; }

  ShellSettings settings() const;
  void set_settings(ShellSettings settings);
  HotkeyStatus hotkey_status() const;
  void set_hotkey_status(HotkeyStatus status);
  std::string language() const;
  void set_language(std::string lang);

  void push_pending_link(std::string link);
  std::vector<std::string> take_pending_links();
  // Appends `link` when fewer than max_pending_links wait; false when full.
  bool push_pending_link_if_room(std::string link);

  std::atomic<bool> quitting{false};
  std::atomic<bool> page_ready{false};

  // Work the one exit path runs before the process ends (the window state,
  // for one); set by start-up, run on the exiting thread.
  void set_before_exit(std::function<void()> work);
  void run_before_exit();

 private:
  ShellStateOptions options_;
  mutable std::mutex settings_mutex_;
  ShellSettings settings_;
  mutable std::mutex hotkey_mutex_;
  HotkeyStatus hotkey_status_;
  mutable std::mutex links_mutex_;
  std::vector<std::string> pending_links_;
  mutable std::mutex language_mutex_;
  std::string language_ = "en";
  std::mutex exit_mutex_;
  std::function<void()> before_exit_;
};

// ShellInfo: settings, hotkeyStatus, defaultHotkey, startHidden,
// autostartSimulated, linkScheme.
json shell_info(const ShellState& st);

}  // namespace vexlo
