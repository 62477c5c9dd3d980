// api_stream against `curl -N`: 50 MB of delta events from the fake service,
// forwarded to a channel (each message serialised as the wire format),
// compared with curl reading the same stream to /dev/null; then the time
// from the service writing an event to the channel message, on a paced
// stream.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/api_commands.h"
#include "api/api_state.h"
#include "api/http_client.h"
#include "api/token_store.h"
#include "command/managed.h"
#include "config/app_config.h"
#include "platform/credentials.h"
#include "platform/headless_host.h"
#include "support/fake_service.h"

using namespace vexlo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int events_total = 400'000;
constexpr int text_chars = 100;  // ~133 bytes an event: ~53 MB in all
constexpr int batch = 60;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

json generate(int events, const std::string& text) {
  return {{"path", "/api/chat"}, {"generate", {{"events", events}, {"text", text}, {"batch", batch}}}};
}

}  // namespace

int main() {
  test::FakeService service;
  const std::string token = service.issue_token();
  const std::string text(text_chars, 'x');

  // curl -N to /dev/null.
  service.script(generate(events_total, text));
  const std::string command = "curl -sN --noproxy '*' -X POST -H 'authorization: Bearer " + token +
                              "' -H 'content-type: application/json' -d '{}' -o /dev/null " + service.origin() +
                              "/api/chat";
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    return 1;
  }
  const double curl_seconds = seconds_since(start);

  // api_stream to a channel.
  std::size_t bytes = 0, chunks = 0;
  std::vector<double> latencies;
  platform::HeadlessHost host(
      [&](const json& message, const std::string& line) {
        if (message["kind"] != "channel") return;
        const json& m = message["message"];
        if (m["kind"] != "chunk") return;
        ++chunks;
        bytes += m["text"].get_ref<const std::string&>().size();
        (void)line;
        // Paced run: each chunk holds one stamped event.
        const std::string& t = m["text"].get_ref<const std::string&>();
        if (auto pos = t.find("\"t\": "); pos != std::string::npos) {
          latencies.push_back(wall_seconds() - std::strtod(t.c_str() + pos + 5, nullptr));
        }
      },
      /*record=*/false);
  auto client = HttpClient::create({std::string(config::user_agent), std::chrono::seconds(15)});
  if (!client) return 1;
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  Managed managed;
  managed.api = std::make_shared<ApiState>("bench", *client, service.origin(), false, store);
  (void)store_token(*managed.api, token, service.origin());

  const auto run = [&](const std::string& id) {
    Invocation in{"api_stream",
                  {{"id", id}, {"path", "/api/chat"}, {"body", "{}"}, {"onEvent", {{"__channel", 1}}}},
                  managed,
                  host};
    (void)api_stream(in);
  };
  service.script(generate(events_total, text));
  start = Clock::now();
  run("bulk");
  const double proxy_seconds = seconds_since(start);
  const double mb = static_cast<double>(bytes) / 1e6;

  std::printf("stream of %.1f MB (%d delta events)\n", mb, events_total);
  std::printf("curl -N to /dev/null: %.2f s, %.1f MB/s\n", curl_seconds, mb / curl_seconds);
  std::printf("api_stream to channel: %.2f s, %.1f MB/s, %zu chunks (%.1f KB each)\n", proxy_seconds,
              mb / proxy_seconds, chunks, static_cast<double>(bytes) / 1e3 / static_cast<double>(chunks));
  std::printf("throughput kept: %.0f%% of curl\n", 100.0 * curl_seconds / proxy_seconds);
  std::printf("added time per chunk against curl: %.3f ms\n",
              1e3 * (proxy_seconds - curl_seconds) / static_cast<double>(chunks));

  // Paced: one event every 5 ms; time from the service's write to the channel.
  latencies.clear();
  service.script({{"path", "/api/chat"}, {"generate", {{"events", 300}, {"text", "y"}, {"interval_ms", 5}}}});
  run("paced");
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    double sum = 0;
    for (double l : latencies) sum += l;
    std::printf("paced stream, service write to channel message: mean %.3f ms, median %.3f ms, p99 %.3f ms (%zu)\n",
                1e3 * sum / static_cast<double>(latencies.size()), 1e3 * latencies[latencies.size() / 2],
                1e3 * latencies[latencies.size() * 99 / 100], latencies.size());
  }
  return 0;
}
