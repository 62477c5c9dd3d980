// A tool call while its server floods the client with 10,000 "ping"
// requests, through vexlo-driver: a stdio server that never reads its input
// again, and an HTTP server whose answer is an event stream of pings and
// which never answers the replies. Prints when each call answered next to
// its time-out, and the driver's threads and descriptors at their peak
// during the flood next to idle.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "figures.h"
#include "support/fake_service.h"
#include "support/mcp_driver.h"
#include "support/mcp_peers.h"
#include "support/test_env.h"

using namespace vexlo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int pings = 10'000;
constexpr int timeout_secs = 5;
constexpr std::size_t growth_goal = 100;

const std::string ping_json = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

struct Usage {
  std::size_t threads = 0;
  std::size_t descriptors = 0;
};

Usage usage_of(int pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  return {test::entry_count(proc / "task"), test::entry_count(proc / "fd")};
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Runs one call of `tool` on `server` while sampling the driver; prints the figures.
bool measure(test::McpDriver& d, const std::string& project, const std::string& label, const std::string& server) {
  const int pid = d.process().pid();
  const Usage idle = usage_of(pid);
  Usage peak = idle;
  std::atomic<bool> done{false};
  std::jthread sampler([&] {
    while (!done) {
      const Usage now = usage_of(pid);
      peak.threads = std::max(peak.threads, now.threads);
      peak.descriptors = std::max(peak.descriptors, now.descriptors);
      std::this_thread::sleep_for(5ms);
    }
  });
  const std::string ticket = d.ticket(project, server, "echo", R"({"message":"hi"})");
  const auto start = Clock::now();
  const json reply = d.reply(d.send("mcp_call", {{"project", project}, {"ticket", ticket}, {"decision", "once"}}),
                             std::chrono::seconds(120));
  const double seconds = bench::ms_since(start) / 1000.0;
  // The flood goes on a little after the answer; keep watching it.
  std::this_thread::sleep_for(2s);
  done = true;
  sampler.join();
  const bool on_time = seconds < timeout_secs + 1;
  const std::size_t threads = peak.threads - idle.threads;
  const std::size_t descriptors = peak.descriptors - idle.descriptors;
  std::printf("%s, %d pings during a call (time-out %d s):\n", label.c_str(), pings, timeout_secs);
  std::printf("  answered %s after %.2f s (goal: under %d s) %s\n", reply.value("value", json()).dump().c_str(),
              seconds, timeout_secs + 1, on_time ? "ok" : "MISSED");
  std::printf("  driver threads: idle %zu, peak %zu (+%zu, goal: under +%zu) %s\n", idle.threads, peak.threads, threads,
              growth_goal, threads < growth_goal ? "ok" : "MISSED");
  std::printf("  driver descriptors: idle %zu, peak %zu (+%zu, goal: under +%zu) %s\n", idle.descriptors,
              peak.descriptors, descriptors, growth_goal, descriptors < growth_goal ? "ok" : "MISSED");
  return on_time && threads < growth_goal && descriptors < growth_goal;
}

}  // namespace

int main() {
  test::FakeService http(test::FakeService::Fixture{"fake_mcp_http.py", {}});
  // Its first tools/call: an event stream of pings that then stays open;
  // every reply to a ping: held without an answer.
  http.script(json::array(
      {{{"rpc", "tools/call"},
        {"parts", {{{"repeat", "data: " + ping_json + "\n\n"}, {"count", pings}}, {{"sleep_ms", 600'000}}}}},
       {{"method", "POST"}, {"rpc", nullptr}, {"delay_ms", 600'000}, {"repeat", 1'000'000}}}));

  test::TempDir work;
  test::McpDriver d;
  const std::string project = d.open_project(work.path());
  json flood = test::fake_user_server(
      "flood", {{"rules",
                 {{{"method", "tools/call"},
                   {"actions",
                    {{{"stop_reading", true}}, {{"out_repeat", {{"text", ping_json + "\n"}, {"count", pings}}}}}}}}}});
  flood["timeoutSecs"] = timeout_secs;
  d.save_server(flood);
  d.save_server({{"name", "web"},
                 {"timeoutSecs", timeout_secs},
                 {"transport", {{"kind", "http"}, {"url", http.origin() + "/mcp"}}}});
  const json ensured = d.ok("mcp_ensure", {{"project", project}, {"waitMs", 15'000}});
  for (const auto& server : ensured["servers"]) {
    if (server["status"] != "connected") {
      std::fprintf(stderr, "not connected: %s\n", server.dump().c_str());
      return 1;
    }
  }

  std::printf("load average before: %s\n", load_average().c_str());
  const bool stdio = measure(d, project, "stdio server that never reads its input", "u:flood");
  const bool web = measure(d, project, "HTTP server streaming pings, holding every reply", "u:web");
  std::printf("load average after: %s\n", load_average().c_str());
  d.finish();
  return stdio && web ? 0 : 1;
}
