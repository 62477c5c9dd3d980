// The real web view, on a display (the Xvfb suite runs this; without a
// display it is skipped): the bridge both ways, data passed as data, the
// security policy enforced, foreign navigation and new windows refused, the
// end of the page's process told, and the page loaded again after it once.
#include "platform/linux/gtk_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "support/processes.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {

constexpr char page_html[] =
    "<!doctype html><html><head><script src=\"/probe.js\"></script>"
    "<script>window.webkit.messageHandlers.vexlo.postMessage('{\"cmd\":\"inline-ran\"}');</script>"
    "</head><body>probe</body></html>";

// Posts what it sees back through the bridge.
constexpr char probe_js[] = R"JS(
const post = (m) => window.webkit.messageHandlers.vexlo.postMessage(JSON.stringify(m));
window.__vexloReceive = (m) => post({ cmd: "received", args: { text: typeof m === "string" ? m : JSON.stringify(m) } });
post({ cmd: "hello" });
setTimeout(() => {
  let opened;
  try { opened = window.open("vexlo-app://localhost/other") === null ? "null" : "window"; }
  catch (e) { opened = "threw"; }
  post({ cmd: "opened", args: { value: opened } });
  location.href = "http://127.0.0.1:9/elsewhere";
  setTimeout(() => post({ cmd: "still-here", args: { href: location.href } }), 700);
}, 50);
)JS";

constexpr char policy[] = "default-src 'self'; script-src 'self'; frame-src 'none'; connect-src 'none'";

// Kills the page's processes of this program; how many.
int kill_page_processes() {
  int killed = 0;
  for (const int pid : test::live_group_members(::getpgrp())) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && exe.filename() == "WebKitWebProcess") killed += ::kill(pid, SIGKILL) == 0;
  }
  return killed;
}

// The message shown over the host's window, if any.
GtkMessageDialog* shown_message(const GtkHost& host) {
  GList* windows = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
        gtk_window_get_transient_for(window) == host.native_window()) {
      found = GTK_MESSAGE_DIALOG(window);
    }
  }
  g_list_free(windows);
  return found;
}

// A message's headline and text, and its buttons' labels.
std::vector<std::string> message_texts(GtkMessageDialog* message) {
  std::vector<std::string> texts;
  for (const char* name : {"text", "secondary-text"}) {
    gchar* text = nullptr;
    g_object_get(message, name, &text, nullptr);
    texts.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  for (const int response : {GTK_RESPONSE_CLOSE, GTK_RESPONSE_ACCEPT}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(message), response);
    texts.emplace_back(button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "");
  }
  return texts;
}

TEST(GtkHost, BridgePolicyAndNavigation) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  ASSERT_TRUE(init_gtk());
  test::TempDir dir;

  std::vector<json> got;
  std::vector<json> all;              // every message, never cleared: the probe's own posts come at their own pace
  std::vector<std::string> commands;  // every command seen, never cleared
  GtkHostOptions o;
  o.title = "probe";
  o.width = 800;
  o.height = 600;
  o.min_width = 400;
  o.min_height = 300;
  o.scheme = "vexlo-app";
  o.origin = "vexlo-app://localhost";
  o.webview_data_dir = dir / "data";
  o.webview_cache_dir = dir / "cache";
  std::vector<std::string> served;
  o.serve = [&](std::string_view path) -> std::optional<PageResponse> {
    served.emplace_back(path);
    if (path == "/probe.js") return PageResponse{"text/javascript", probe_js, {}};
    return PageResponse{"text/html", page_html, {{"Content-Security-Policy", policy}}};
  };
  bool close_requested = false;
  o.on_close_request = [&] { close_requested = true; };
  bool page_gone = false;
  o.on_page_gone = [&] { page_gone = true; };
  o.page_stopped_text = [] { return PageStoppedText{"Stopped", "Again at once.", "Close", "Load again"}; };
  GtkHost host(std::move(o));
  host.set_message_handler([&](std::string_view text) {
    auto v = parse_json(text);
    ASSERT_TRUE(v) << text;
    got.push_back(*v);
    all.push_back(*v);
    commands.push_back(v->value("cmd", ""));
  });
  ASSERT_TRUE(host.create_main_window());
  auto first_in = [](const std::vector<json>& messages, std::string_view cmd) {
    for (const auto& m : messages) {
      if (m.value("cmd", "") == cmd) return &m;
    }
    return static_cast<const json*>(nullptr);
  };
  auto seen = [&](std::string_view cmd) { return first_in(got, cmd); };
  auto ever = [&](std::string_view cmd) { return first_in(all, cmd); };

  ASSERT_TRUE(host.run_until([&] { return seen("hello") != nullptr; }, std::chrono::seconds(60)));

  // A reply whose text would break out of any script it was pasted into
  // arrives as the same data.
  const json tricky = {
      {"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", "'); window.evil = 1; //</script>\"\\ çay ✓"}};
  host.post_message(tricky);
  ASSERT_TRUE(host.run_until([&] { return seen("received") != nullptr; }, std::chrono::seconds(30)));
  EXPECT_EQ(parse_json((*seen("received"))["args"]["text"].get<std::string>()), tricky);

  // Long texts arrive whole and unchanged both ways: replies carrying one
  // (handed over as text of its own), in their order among the others, and
  // the page's message that carries them back.
  {
    const std::string unit = "çay ✓ 😀 \"q\" \\ </script> \n\t\x01 ';";
    std::string long_text;
    for (int i = 0; i < 100'000; ++i) long_text += unit + std::to_string(i);
    ASSERT_GT(long_text.size(), 3'000'000u);
    const std::vector<json> sent = {
        {{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", long_text}},
        {{"kind", "reply"}, {"id", 8}, {"ok", true}, {"value", "short"}},
        {{"kind", "reply"}, {"id", 9}, {"ok", false}, {"value", long_text + "ş"}},
        {{"kind", "reply"}, {"id", 10}, {"ok", true}, {"value", long_text + std::string("\0ş", 3)}},
        {{"kind", "channel"}, {"channel", 3}, {"message", long_text}},
    };
    got.clear();
    for (const json& message : sent) host.post_message(message);
    const auto all_received = [&] {
      return std::cmp_equal(
          std::count_if(got.begin(), got.end(), [](const json& m) { return m.value("cmd", "") == "received"; }),
          sent.size());
    };
    ASSERT_TRUE(host.run_until(all_received, std::chrono::seconds(60)));
    std::vector<json> messages;
    for (const auto& m : got) {
      if (m.value("cmd", "") == "received") messages.push_back(*parse_json(m["args"]["text"].get<std::string>()));
    }
    ASSERT_EQ(messages.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(messages[i] == sent[i]) << i;
  }

  // An answer whose members keep their order arrives in that order.
  got.clear();
  host.post_message({{"kind", "reply"}, {"id", 2}, {"ok", true}, {"value", in_given_order({{"z", 1}, {"a", 2}})}});
  ASSERT_TRUE(host.run_until([&] { return seen("received") != nullptr; }, std::chrono::seconds(30)));
  EXPECT_EQ((*seen("received"))["args"]["text"], R"({"id":2,"kind":"reply","ok":true,"value":{"z":1,"a":2}})");

  // Events reach the page only while it listens.
  got.clear();
  host.emit("shell-action", "quit");
  EXPECT_EQ(host.host_command(host_command::listen, json{{"event", "deep-link"}})->first, true);
  host.emit("deep-link", "vexlo://x");
  ASSERT_TRUE(host.run_until([&] { return seen("received") != nullptr; }, std::chrono::seconds(30)));
  ASSERT_TRUE(host.run_until([&] { return ever("still-here") != nullptr; }, std::chrono::seconds(30)));
  std::vector<json> events;
  for (const auto& m : got) {
    if (m.value("cmd", "") == "received") events.push_back(*parse_json(m["args"]["text"].get<std::string>()));
  }
  EXPECT_EQ(events, (std::vector<json>{{{"kind", "event"}, {"event", "deep-link"}, {"payload", "vexlo://x"}}}));

  // No new window, no navigation away, no inline script under the policy.
  ASSERT_NE(ever("opened"), nullptr);
  EXPECT_EQ((*ever("opened"))["args"]["value"], "null");
  EXPECT_EQ((*ever("still-here"))["args"]["href"], "vexlo-app://localhost/");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "inline-ran"), 0);
  EXPECT_EQ(std::count(served.begin(), served.end(), "/other"), 0);

  // The window's own commands.
  EXPECT_EQ(host.host_command(host_command::window_is_maximized, json::object())->second, json(false));
  EXPECT_EQ(host.host_command(host_command::window_show, json::object())->first, true);
  EXPECT_EQ(host.host_command(host_command::window_set_background_color, json{{"color", {1, 2, 3, 255}}})->first, true);
  EXPECT_EQ(host.host_command(host_command::webview_set_background_color, json{{"color", "x"}})->first, false);
  EXPECT_EQ(host.host_command("host_window_fly", json::object()), std::nullopt);

  // With a window manager, a listening page hears the window's maximised
  // state and focus change.
  if (std::getenv("VEXLO_TEST_WINDOW_MANAGER") != nullptr) {
    for (const auto event : {window_resized_event, window_focus_event}) {
      EXPECT_TRUE(host.host_command(host_command::listen, json{{"event", event}})->first);
    }
    got.clear();
    auto heard = [&](std::string_view event, const json& payload) {
      for (const auto& m : got) {
        if (m.value("cmd", "") != "received") continue;
        const auto e = parse_json(m["args"]["text"].get<std::string>());
        if (e && (*e)["event"] == event && (*e)["payload"] == payload) return true;
      }
      return false;
    };
    host.host_command(host_command::window_set_focus, json::object());
    ASSERT_TRUE(host.run_until([&] { return heard(window_focus_event, true); }, std::chrono::seconds(30)));
    host.host_command(host_command::window_toggle_maximize, json::object());
    ASSERT_TRUE(host.run_until(
        [&] {
          return heard(window_resized_event, nullptr) &&
                 host.host_command(host_command::window_is_maximized, json::object())->second == json(true);
        },
        std::chrono::seconds(30)));
    host.host_command(host_command::window_minimize, json::object());
    ASSERT_TRUE(host.run_until([&] { return heard(window_focus_event, false); }, std::chrono::seconds(30)));
  }

  // Closing goes through the same request as the user's close.
  EXPECT_EQ(host.host_command(host_command::window_close, json::object())->first, true);
  EXPECT_TRUE(host.run_until([&] { return close_requested; }, std::chrono::seconds(30)));

  // The page's process ends (it crashed, or was killed with the program):
  // the host says so, what the page listened to goes with it, and while the
  // program goes on the page is loaded again.
  ASSERT_TRUE(host.listens("deep-link"));
  got.clear();
  ASSERT_EQ(kill_page_processes(), 1);
  EXPECT_TRUE(host.run_until([&] { return page_gone; }, std::chrono::seconds(30)));
  EXPECT_FALSE(host.listens("deep-link"));
  ASSERT_TRUE(host.run_until([&] { return seen("hello") != nullptr; }, std::chrono::seconds(60)));

  // Ended again right after it came back, the page is not loaded again: a
  // message offers to, and loads it when asked.
  page_gone = false;
  got.clear();
  ASSERT_EQ(kill_page_processes(), 1);
  EXPECT_TRUE(host.run_until([&] { return page_gone; }, std::chrono::seconds(30)));
  GtkMessageDialog* message = nullptr;
  ASSERT_TRUE(host.run_until(
      [&] {
        message = shown_message(host);
        return message != nullptr;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(seen("hello"), nullptr);
  EXPECT_EQ(message_texts(message), (std::vector<std::string>{"Stopped", "Again at once.", "Close", "Load again"}));
  gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(shown_message(host), nullptr);
  ASSERT_TRUE(host.run_until([&] { return seen("hello") != nullptr; }, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace vexlo::platform
