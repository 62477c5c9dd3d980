// A bare web-view window of the app's size showing a one-line page from a
// custom scheme: what page_bench.py measures the app against.
#include <cstdio>
#include <string_view>

#include "platform/linux/gtk_host.h"

int main() {
  using namespace vexlo::platform;
  if (auto ok = init_gtk(); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().c_str());
    return 1;
  }
  GtkHostOptions o;
  o.title = "Bare";
  o.width = 1280;
  o.height = 820;
  o.min_width = 960;
  o.min_height = 640;
  o.background_rgba = 0x1f1e1cff;
  o.scheme = "bare";
  o.origin = "bare://localhost";
  o.webview_data_dir = "/tmp/vexlo-bare-window/data";
  o.webview_cache_dir = "/tmp/vexlo-bare-window/cache";
  o.serve = [](std::string_view) -> std::optional<PageResponse> {
    return PageResponse{"text/html",
                        "<!doctype html><body style=\"background:#1f1e1c;color:#edeae4;font:16px sans-serif\">"
                        "<p style=\"text-align:center;margin-top:390px\">Vexlo</p></body>",
                        {}};
  };
  o.on_close_request = [] { std::_Exit(0); };
  GtkHost host(std::move(o));
  if (auto made = host.create_main_window(); !made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  host.host_command(host_command::window_show, vexlo::json::object());
  host.run();
  return 0;
}
