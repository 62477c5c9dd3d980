#pragma once
// The desktop integration's managed object (argument key `st`): the stored
// shell settings (shell.json), the hot-key status, links waiting for the
// page, the tray language, a few flags, and the desktop it works with.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"

namespace vexlo {

class PathLocks;
namespace platform {
class Host;
}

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

// The settings held in `value` (the document shell.json holds): absent
// members, and null for the whole, take their defaults; anything but an
// object, and a member of the wrong type, is what is wrong with it
// ("<member>: not a boolean"), for nothing that was not read may be
// replaced by the defaults.
std::expected<ShellSettings, std::string> read_shell_settings(const json& value);

struct HotkeyStatus {
  std::optional<std::string> registered;
  std::optional<std::string> error;
};

// The desktop services the shell uses, fixed at set-up (fakes in tests).
struct DesktopServices {
  std::shared_ptr<platform::GlobalHotkeys> hotkeys;
  std::shared_ptr<platform::Notifier> notifier;
  std::shared_ptr<platform::Autostart> autostart;
  // Opens a web address with the user's default browser.
  std::function<std::expected<void, std::string>(const std::string& uri)> open_uri;
};

// What start-up hands the shell once window "main" exists. The pointers live
// until the process ends.
struct ShellWindow {
  platform::MainWindow* window = nullptr;
  platform::Host* host = nullptr;      // carries events to the page in window "main"
  std::function<void(int code)> exit;  // the one exit path
  // Brings the page back to a window that lost it (loads it again, or shows
  // the message again); nothing while it has it.
  std::function<void()> page_back;
};

// How long a quit waits for the page (and the restores under way) before
// the program ends; and what the program's own end (the window state, the
// MCP servers' stop, the process trees) may take after that at most: the
// whole quit ends within 4 s of its ask.
inline constexpr std::chrono::milliseconds quit_grace_period{3500};
inline constexpr std::chrono::milliseconds quit_end_reserve{500};
static_assert(quit_grace_period + quit_end_reserve <= std::chrono::seconds(4));

// The moments of the program's end, each taken from the one deadline of the
// quit (its start, the grace period and the end's reserve), so that a step
// that took long leaves the next less rather than pushing the end later.
struct EndMoments {
  // The MCP servers' stop is waited for until then (half the reserve).
  std::chrono::steady_clock::time_point servers;
  // The process trees' end is waited for until then (seven tenths).
  std::chrono::steady_clock::time_point trees;
  // The process ends then whatever still runs (four fifths), leaving the
  // last fifth to the system, which takes a while to take down a process of
  // many threads on a busy machine.
  std::chrono::steady_clock::time_point exit;
};
// Termination signals heard within this of the first are one request (the
// system sends several together); a later one is the user insisting.
inline constexpr std::chrono::milliseconds signals_sent_together{1000};

struct ShellStateOptions {
  std::filesystem::path settings_path;
  ShellSettings settings;
  // shell.json exists but could not be read: "<path>: <what is wrong>".
  // The settings are the defaults, and nothing writes the file until a read
  // of it succeeds or the user puts it aside.
  std::optional<std::string> settings_unread;
  std::string tray_id;
  bool start_hidden = false;
  std::shared_ptr<PathLocks> documents;
  DesktopServices desktop;
  std::chrono::milliseconds quit_delay = quit_grace_period;
  std::chrono::milliseconds end_reserve = quit_end_reserve;
};

class ShellState {
 public:
  explicit ShellState(ShellStateOptions options);

  const std::filesystem::path& settings_path() const { return options_.settings_path; }
  const std::string& tray_id() const { return options_.tray_id; }
  bool start_hidden() const { return options_.start_hidden; }
  PathLocks& documents() const { return *options_.documents; }
  const DesktopServices& desktop() const { return options_.desktop; }
  std::chrono::milliseconds quit_delay() const { return options_.quit_delay; }

  ShellSettings settings() const;
  void set_settings(ShellSettings settings);
  // "<path>: <error>" of the last read of shell.json when it failed, else
  // nullopt.
  std::optional<std::string> settings_unread() const;
  // Puts settings read from shell.json in force; a read that failed leaves
  // them as they are and is remembered.
  void set_settings_read(std::expected<ShellSettings, std::string> read);
  // Sets trayHintShown; the settings as they are now when it was not set
  // before, nullopt when it was.
  std::optional<ShellSettings> mark_tray_hint_shown();
  HotkeyStatus hotkey_status() const;
  void set_hotkey_status(HotkeyStatus status);
  std::string language() const;
  void set_language(std::string lang);

  // Links are kept until a page has shown them: waiting for the page's take,
  // then given to the page (taken, or sent as an event) until it says it has
  // shown one. A page that goes before that leaves its given links waiting
  // again, in their order, for the next page's take. At most
  // max_pending_links are kept.
  void push_pending_link(std::string link);
  // The waiting links, in order of arrival; they are given to the page.
  std::vector<std::string> take_pending_links();
  // Appends `link` to the waiting links when fewer than max_pending_links are
  // kept; false when full.
  bool push_pending_link_if_room(std::string link);
  // Keeps `link`, sent to the page, as given; the oldest given link makes
  // room when max_pending_links are kept. False when none can.
  bool give_link(std::string link);
  // The page has shown `link`: the first given link of that text goes.
  void link_shown(std::string_view link);
  // The page went: what it was given and has not shown waits again.
  void links_back_to_waiting();

  std::atomic<bool> quitting{false};
  std::atomic<bool> page_ready{false};

  // When the quit began (set once, by its first way); the latest moment its
  // work may take: the grace period after that (after now, before a quit),
  // later by the time the program was found stopped meanwhile (the grace
  // period counts its running time).
  void mark_quit_began();
  std::chrono::steady_clock::time_point quit_deadline() const;
  // What records a stretch the program was found stopped during the quit
  // (for its grace period's thread, which may outlive this object).
  std::function<void(std::chrono::steady_clock::duration)> quit_stop_recorder() const;
  // The latest moment the program's own end may take: the end's reserve
  // after quit_deadline().
  std::chrono::steady_clock::time_point end_deadline() const;
  // The latest moment the MCP servers' stop is waited for: half the end's
  // reserve after quit_deadline(), the other half being the end's own work
  // after it (the process trees and the web view's processes killed).
  std::chrono::steady_clock::time_point servers_stop_deadline() const;
  // Every moment of the program's end, from end_deadline(), or from now
  // plus the end's reserve where that is later (an end begun past the
  // quit's deadline, held by a stop not found yet).
  EndMoments end_moments() const;
  // The user insists (a second termination signal): from now on the MCP
  // servers' stop is waited for no more, and the end goes on to kill them.
  void end_at_once();
  // A termination signal is heard now: true when it was sent together with
  // the first one heard (within signals_sent_together of it), as the system
  // sends several for one request (a terminal's hang-up reaches its
  // foreground job from the shell and again as the shell ends; a session's
  // end sends SIGTERM and SIGHUP at once).
  bool signal_sent_with_the_first();

  // Window "main", its page and the exit path; empty without a window.
  void attach_window(ShellWindow window);
  ShellWindow window() const;
  // The tray, once built; null without one.
  void attach_tray(std::shared_ptr<platform::Tray> tray);
  std::shared_ptr<platform::Tray> tray() const;

  // Work the one exit path runs before the process ends (the window state,
  // for one); set by start-up, run on the exiting thread.
  void set_before_exit(std::function<void()> work);
  void run_before_exit();

  // The server that takes later launches, held until the process ends; set
  // by start-up.
  void hold_launch_server(std::unique_ptr<platform::InstanceServer> server);
  platform::InstanceServer* launch_server() const;
  // The first step of every way out (Quit, the page's quit, a signal, the
  // last window closing): later launches are no longer taken, and wait for
  // this process to end instead. Returns once none can be taken.
  void stop_taking_launches();

 private:
  ShellStateOptions options_;
  mutable std::mutex settings_mutex_;
  ShellSettings settings_;
  std::optional<std::string> settings_unread_;
  mutable std::mutex hotkey_mutex_;
  HotkeyStatus hotkey_status_;
  mutable std::mutex links_mutex_;
  struct KeptLink {
    std::string link;
    bool given = false;
  };
  std::vector<KeptLink> links_;
  mutable std::mutex language_mutex_;
  std::string language_ = "en";
  mutable std::mutex window_mutex_;
  ShellWindow window_;
  mutable std::mutex tray_mutex_;
  std::shared_ptr<platform::Tray> tray_;
  std::mutex exit_mutex_;
  std::function<void()> before_exit_;
  std::atomic<std::chrono::steady_clock::rep> quit_began_{0};
  std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>> quit_stopped_ =
      std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
  std::atomic<bool> at_once_{false};
  std::atomic<std::chrono::steady_clock::rep> first_signal_{0};
  mutable std::mutex launches_mutex_;
  std::unique_ptr<platform::InstanceServer> launch_server_;
};

// ShellInfo: settings, hotkeyStatus, defaultHotkey, startHidden,
// autostartSimulated, linkScheme, trayAvailable (a tray host shows the
// program now), storeError ("<path>: <error>" while shell.json could not be
// read and the settings shown are the defaults, else null), in that order;
// the settings in their declared order and the status as registered, error,
// skipped.
ordered_json shell_info(const ShellState& st);

}  // namespace vexlo
