// The app's window for the real-window check of the conversation view: the
// web view host, the real router and the embedded page's style sheet and
// fonts, with a test script (the first argument, a file) in place of the
// page's own script: it is built from the same sources and draws the same
// page. Sign-in secrets stay in memory. On standard output, one JSON line each: the page's "e2e_" messages
// (answered with null), and every open_external call with its reply.
//
// Usage: conversation_window SCRIPT.js
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "app/assets.h"
#include "app/exit.h"
#include "app/setup.h"
#include "app/wire.h"
#include "config/app_config.h"
#include "platform/credentials.h"
#include "platform/known_folders.h"
#include "platform/linux/gtk_host.h"
#include "platform/process.h"

namespace vexlo {
namespace {

constexpr std::string_view script_path = "/e2e-window.js";
constexpr std::string_view script_tag = "<script type=\"module\" src=\"/e2e-window.js\"></script>";

std::mutex output_mutex;

void print_line(const json& line) {
  std::lock_guard guard(output_mutex);
  std::string text = line.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Passes everything to the window's host and prints the replies to the
// open_external calls it was told of.
class RecordingHost final : public platform::Host {
 public:
  explicit RecordingHost(platform::Host& inner) : inner_(inner) {}

  void watch(const json& id) {
    std::lock_guard guard(mutex_);
    watched_.insert(id.dump());
  }

  void post_message(const json& message) override {
    if (message.value("kind", "") == "reply" && message.contains("id")) {
      bool watched = false;
      {
        std::lock_guard guard(mutex_);
        watched = watched_.erase(message["id"].dump()) > 0;
      }
      if (watched) print_line(json{{"reply", "open_external"}, {"ok", message["ok"]}, {"value", message["value"]}});
    }
    inner_.post_message(message);
  }
  void run_on_main(std::function<void()> task) override { inner_.run_on_main(std::move(task)); }
  std::optional<std::pair<bool, json>> host_command(std::string_view name, const json& args) override {
    return inner_.host_command(name, args);
  }
  void emit(std::string_view event, json payload) override { inner_.emit(event, std::move(payload)); }

 private:
  platform::Host& inner_;
  std::mutex mutex_;
  std::set<std::string> watched_;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "conversation_window: %s\n", message.c_str());
  std::fflush(stderr);
  platform::terminate_process(1);
}

int run(const std::string& script_file) {
  std::ifstream in(script_file, std::ios::binary);
  std::stringstream script;
  script << in.rdbuf();
  if (!in) fail("cannot read " + script_file);

  platform::ignore_write_signals();
  if (auto gtk = platform::init_gtk(); !gtk) fail(gtk.error());
  SetupOptions setup;
  setup.args = {"conversation_window"};
  setup.credentials = std::make_shared<platform::MemoryCredentialStore>();
  auto managed = setup_app(setup);
  if (!managed) fail(managed.error());
  Managed& m = **managed;

  platform::GtkHostOptions options;
  options.title = "Vexlo conversation";
  options.width = config::main_window_width;
  options.height = config::main_window_height;
  options.min_width = config::main_window_min_width;
  options.min_height = config::main_window_min_height;
  options.background_rgba = config::main_window_background;
  options.scheme = std::string(config::asset_scheme);
  options.origin = std::string(config::asset_origin);
  if (auto data = platform::user_data_dir()) options.webview_data_dir = *data / "conversation-window";
  if (auto cache = platform::user_cache_dir()) options.webview_cache_dir = *cache / "conversation-window";
  options.serve = [page_script = script.str()](std::string_view path) -> std::optional<platform::PageResponse> {
    if (path == script_path) return platform::PageResponse{"text/javascript", page_script, {}};
    auto r = serve_asset(embedded_assets(), path);
    if (!r) return std::nullopt;
    if (r->key == "/index.html") {
      // The test script is served from the page's own origin, which the policy admits.
      const auto start = r->body.find("<script");
      const auto end = r->body.find("</script>", start);
      if (start == std::string::npos || end == std::string::npos) return std::nullopt;
      r->body.replace(start, end + std::string_view("</script>").size() - start, script_tag);
    }
    return platform::PageResponse{std::move(r->content_type), std::move(r->body), std::move(r->headers)};
  };
  options.on_close_request = [&m] { exit_app(&m, 0); };

  auto* window = new platform::GtkHost(std::move(options));
  auto* recording = new RecordingHost(*window);
  window->set_message_handler([recording, &m](std::string_view text) {
    // Only the calls this program answers or watches are parsed here as well
    // (the page writes each call as {"id":N,"cmd":"name",...}): a large call
    // is parsed once, as in the app.
    const std::string_view head = text.substr(0, 64);
    const bool own = head.find("\"cmd\":\"e2e_") != std::string_view::npos ||
                     head.find("\"cmd\":\"open_external\"") != std::string_view::npos;
    auto message = own ? parse_json(text) : std::nullopt;
    if (message && message->is_object()) {
      const std::string cmd = message->value("cmd", "");
      if (cmd.starts_with("e2e_")) {
        print_line(json{{"e2e", cmd}, {"args", message->value("args", json::object())}});
        recording->reply((*message)["id"], true, nullptr);
        return;
      }
      if (cmd == "open_external") {
        print_line(json{{"call", cmd}, {"args", message->value("args", json::object())}});
        recording->watch((*message)["id"]);
      }
    }
    handle_wire_text(text, m, *recording);
  });
  if (auto made = window->create_main_window(); !made) fail(made.error());
  window->host_command(platform::host_command::window_show, json::object());
  window->run();
  exit_app(&m, 0);
  return 0;
}

}  // namespace
}  // namespace vexlo

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: conversation_window SCRIPT.js\n");
    return 2;
  }
  return vexlo::run(argv[1]);
}
