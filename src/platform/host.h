#pragma once
// What the program needs of the host that shows the page: replies to calls,
// channel messages, events, and a way onto the event-loop thread. GtkHost
// (the app) and HeadlessHost (tests, driver) implement it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vexlo::platform {

// The ten commands of the host itself that the page may call, besides the
// router's commands.
namespace host_command {
inline constexpr std::string_view listen = "host_event_listen";
inline constexpr std::string_view unlisten = "host_event_unlisten";
inline constexpr std::string_view webview_set_background_color = "host_webview_set_background_color";
inline constexpr std::string_view window_close = "host_window_close";
inline constexpr std::string_view window_is_maximized = "host_window_is_maximized";
inline constexpr std::string_view window_minimize = "host_window_minimize";
inline constexpr std::string_view window_set_background_color = "host_window_set_background_color";
inline constexpr std::string_view window_set_focus = "host_window_set_focus";
inline constexpr std::string_view window_show = "host_window_show";
inline constexpr std::string_view window_toggle_maximize = "host_window_toggle_maximize";
}  // namespace host_command

// The colour argument of the background-colour commands: [r, g, b] or
// [r, g, b, a], each 0 to 255; the result is 0xRRGGBBAA.
std::optional<std::uint32_t> parse_rgba(const json& value);
inline constexpr std::string_view invalid_color_message = "invalid args `color`: expected [r, g, b, a]";

// A window operation of the host commands, its arguments already checked.
struct WindowOp {
  std::string_view name;
  // The two background-colour commands: the colour as 0xRRGGBBAA.
  std::uint32_t colour = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Writes one wire-format message to the page. Messages posted from one
  // thread arrive in the order they were posted.
  virtual void post_message(const json& message) = 0;

  // Runs `task` on the event-loop thread, after the tasks posted before it.
  virtual void run_on_main(std::function<void()> task) = 0;

  // Answers one of the host commands; nullopt when `name` is not one. The
  // result is the reply (ok, value). The arguments are checked and the
  // listened events kept here; the window operations are each host's own.
  // (A host that passes everything on to another overrides this and emit.)
  virtual std::optional<std::pair<bool, json>> host_command(std::string_view name, const json& args);

  void reply(std::int64_t id, bool ok, json value);
  void reply(const json& id, bool ok, json value);
  // The same for a call made by page `page` (see page()), and a message on a
  // channel of one: dropped once another page is shown, whose calls and
  // channels may have the same numbers.
  void reply(const json& id, bool ok, json value, std::uint64_t page);
  void channel_message(std::int64_t channel, json message, std::uint64_t page);
  // Sends a named event to the page if it listens to it.
  virtual void emit(std::string_view event, json payload);
  // Whether the page listens to `event` (host_event_listen).
  bool listens(std::string_view event) const;
  // The page shown now, by number: each page gone makes the next one another.
  std::uint64_t page() const;
  // The page went away (its process ended): what it listened to goes with
  // it, and what is sent for its calls is never shown to the next page.
  void page_gone();

  // Keeps the host alive while a call made on it still runs; the router holds
  // it for every call that outlives its dispatch. Hosts that live as long as
  // the program answer null.
  virtual std::shared_ptr<void> hold() { return nullptr; }

 protected:
  // Writes a message meant for page `page`; nothing once another page is
  // shown. A host that delivers later (on its event loop) checks again there.
  virtual void post_for_page(const json& message, std::uint64_t page);

  // Carries out one window operation; the value of its reply, or nullopt when
  // `op.name` is none of this host's (a host without a window has none).
  virtual std::optional<json> window_command(const WindowOp& op) {
    (void)op;
    return std::nullopt;
  }

 private:
  mutable std::mutex listened_mutex_;
  std::set<std::string, std::less<>> listened_;
  std::atomic<std::uint64_t> page_{0};
};

}  // namespace vexlo::platform
