#pragma once
// The app's host: GTK window "main" with a WebKitGTK web view showing the
// embedded page through the app's own URI scheme. The page talks to the
// native side through a script message handler ("vexlo"); the native side
// answers by calling the page's receiver with the message as an argument,
// never by building script text. Only pages of the app's own origin are
// loaded and heard; every other navigation and every new window is refused.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/window_geometry.h"

namespace vexlo::platform {

struct PageResponse {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The message shown when the page's process ended again right after the
// page was loaded again: a headline, a sentence below it, and the labels of
// the buttons that close it and that load the page once more.
struct PageStoppedText {
  std::string headline;
  std::string body;
  std::string close;
  std::string reload;
};

struct GtkHostOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::uint32_t background_rgba = 0x000000ff;
  std::string scheme;  // "vexlo-app"
  std::string origin;  // "vexlo-app://localhost"
  std::optional<WindowGeometry> restore;
  // Where the web view keeps its own data and cache.
  std::filesystem::path webview_data_dir;
  std::filesystem::path webview_cache_dir;
  bool developer_tools = false;

  // Answers a request path of the app's scheme; nullopt for none.
  std::function<std::optional<PageResponse>(std::string_view path)> serve;
  // One page -> native wire text, from the app's own page only.
  std::function<void(std::string_view text)> on_message;
  // The window's geometry after it settled (debounced).
  std::function<void(const WindowGeometry&)> on_geometry;
  // The window was asked to close (by the user or the page).
  std::function<void()> on_close_request;
  // The page's process ended (it crashed, ran out of memory, or was killed
  // with the program). Once this returns, the program goes on: the page is
  // loaded again, unless it was loaded again less than page_reload_quiet
  // before; then it stays ended, with a message that offers to load it.
  std::function<void()> on_page_gone;
  // The message's texts, in the user's language at the time it shows.
  std::function<PageStoppedText()> page_stopped_text;
  // The message was closed without loading the page: the window is to be
  // closed rather than left without it.
  std::function<void()> on_page_closed;
};

// How long after the page was loaded again its process's end counts as a
// crash loop rather than a crash of its own.
inline constexpr std::chrono::seconds page_reload_quiet{30};

// The window events a listening page receives: the size or the maximised
// state changed (no payload), and the focus changed (true or false).
inline constexpr std::string_view window_resized_event = "window-resized";
inline constexpr std::string_view window_focus_event = "window-focus-changed";

// Starts GTK without letting it change the C locale. Fails without a display.
std::expected<void, std::string> init_gtk();

// Kills the web view's own processes (its pages' and its network's, children
// of this process), as the program ends: a page busy in its script, or
// stopped, would otherwise go on after it until it next looks at its
// connection. Answers how many it found.
std::size_t end_web_view_processes();

class GtkHost : public Host {
 public:
  explicit GtkHost(GtkHostOptions options);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Sets the receiver of the page's wire texts (before the window exists).
  void set_message_handler(std::function<void(std::string_view text)> handler);

  // Builds window "main" (hidden) and starts loading the page. Main thread.
  std::expected<void, std::string> create_main_window();

  // After `delay`, shows and focuses the window unless the program was
  // started hidden or the window is already visible.
  void schedule_reveal_fallback(std::chrono::seconds delay, bool started_hidden);

  // Runs the GTK main loop.
  void run();
  // Runs the main loop until `done` answers true or `timeout` passes; false
  // on the time-out.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // The GtkWindow of window "main" (nullptr before it exists), as an opaque
  // pointer for dialogs that belong to it. Main thread.
  void* native_window() const;
  // The WebKitWebView inside it (nullptr before it exists). Main thread.
  void* native_view() const;

  // The last settled geometry; callable from any thread.
  std::optional<WindowGeometry> geometry() const;

  void post_message(const json& message) override;
  void run_on_main(std::function<void()> task) override;

  // The way back to a window without its page (starting the program again,
  // the tray, the hot key): shows the message again while it is up, else
  // loads the page again when its process ended and it was not loaded
  // again. Main thread.
  void bring_page_back();

  struct Impl;

 protected:
  void post_for_page(const json& message, std::uint64_t page) override;
  std::optional<json> window_command(const WindowOp& op) override;

 private:
  void post(const json& message, std::optional<std::uint64_t> for_page);

  std::unique_ptr<Impl> impl_;
};

}  // namespace vexlo::platform
