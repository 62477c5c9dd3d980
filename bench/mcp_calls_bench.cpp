// An MCP tool call as the page makes it: mcp_prepare and mcp_call through the
// wire format and the router to the fake stdio server's echo, one at a time
// and 32 at once over two servers, next to the client's own round trip to the
// same server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/wire.h"
#include "figures.h"
#include "mcp/client/mcp_client.h"
#include "mcp/mcp_manager.h"
#include "platform/headless_host.h"
#include "platform/process/process_groups.h"
#include "support/mcp_peers.h"
#include "support/test_env.h"

using namespace vexlo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int sequential_calls = 1'000;
constexpr int parallel_callers = 32;
constexpr int calls_per_caller = 50;

using bench::ms_since;
using bench::Spread;
using bench::spread;

// Calls through the wire format from any thread, each with an id of its own.
// Its host keeps no record: each reply goes straight to the caller that
// waits for it, as the page's bridge hands it over.
class Router {
 public:
  json call(const std::string& cmd, const json& args) {
    const std::int64_t id = next_id_++;
    std::future<json> reply;
    {
      std::lock_guard guard(mutex_);
      reply = waiting_[id].get_future();
    }
    handle_wire_message(json{{"id", id}, {"cmd", cmd}, {"args", args}}, app_.managed(), host_);
    return reply.get();
  }
  json ok(const std::string& cmd, const json& args) {
    json reply = call(cmd, args);
    if (reply.value("ok", false) != true) {
      std::fprintf(stderr, "%s failed: %s\n", cmd.c_str(), reply.dump().c_str());
      std::exit(1);
    }
    return reply["value"];
  }
  const std::filesystem::path& root() const { return app_.root(); }
  void stop_servers() { app_.managed().mcp->stop_all(); }

 private:
  void deliver(const json& message) {
    if (message.value("kind", "") != "reply") return;
    std::lock_guard guard(mutex_);
    const auto it = waiting_.find(message["id"].get<std::int64_t>());
    if (it == waiting_.end()) return;
    it->second.set_value(message);
    waiting_.erase(it);
  }

  test::TestApp app_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, std::promise<json>> waiting_;
  platform::HeadlessHost host_{[this](const json& message, const std::string&) { deliver(message); }, false};
  std::atomic<std::int64_t> next_id_{1};
};

// One echo as the page asks for it: prepare, then call with "once".
void echo(Router& router, const std::string& project, const std::string& server) {
  const json ticket = router.ok(
      "mcp_prepare", {{"project", project}, {"server", server}, {"tool", "echo"}, {"args", R"({"message":"hi"})"}});
  router.ok("mcp_call", {{"project", project}, {"ticket", ticket["ticket"]}, {"decision", "once"}});
}

}  // namespace

int main() {
  // The client alone, on a fake server of its own.
  platform::ProcessGroups groups;
  test::Recorder recorder;
  auto client = test::open_client(test::fake_stdio_server(), recorder, groups);
  if (!client) return 1;
  std::vector<double> bare;
  for (int i = 0; i < sequential_calls; ++i) {
    const auto start = Clock::now();
    if (!client->call_tool("echo", json{{"message", "hi"}}, 30s)) return 1;
    bare.push_back(ms_since(start));
  }
  const Spread own = spread(bare);

  Router router;
  std::filesystem::create_directories(router.root() / "project");
  std::filesystem::create_directories(router.root() / "home");  // user servers start there
  const std::string project = router.ok("project_open", {{"path", (router.root() / "project").string()}})["key"];
  const std::string fake = std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures/fake_mcp_stdio.py";
  for (const std::string name : {"f0", "f1"}) {
    const json server = {{"name", name}, {"transport", {{"kind", "stdio"}, {"command", "python3"}, {"args", {fake}}}}};
    router.ok("mcp_user_save", {{"server", server}, {"secrets", json::object()}, {"editing", nullptr}});
  }
  router.ok("mcp_ensure", {{"project", project}, {"waitMs", 15'000}});
  for (int i = 0; i < 50; ++i) echo(router, project, "u:f0");

  std::vector<double> one;
  for (int i = 0; i < sequential_calls; ++i) {
    const auto start = Clock::now();
    echo(router, project, "u:f0");
    one.push_back(ms_since(start));
  }
  const Spread single = spread(one);

  std::vector<std::vector<double>> per_caller(parallel_callers);
  const auto all_start = Clock::now();
  {
    std::vector<std::jthread> callers;
    for (int c = 0; c < parallel_callers; ++c) {
      callers.emplace_back([&, c] {
        const std::string server = c % 2 == 0 ? "u:f0" : "u:f1";
        for (int i = 0; i < calls_per_caller; ++i) {
          const auto start = Clock::now();
          echo(router, project, server);
          per_caller[c].push_back(ms_since(start));
        }
      });
    }
  }
  const double all_ms = ms_since(all_start);
  std::vector<double> many;
  for (const auto& times : per_caller) many.insert(many.end(), times.begin(), times.end());
  const Spread parallel = spread(many);

  std::printf("client round trip alone (fake stdio echo): median %.3f ms, p99 %.3f ms\n", own.median, own.p99);
  std::printf("mcp_prepare + mcp_call, one at a time:     median %.3f ms, p99 %.3f ms, %.0f calls/s\n", single.median,
              single.p99, 1000.0 / single.median);
  std::printf("  above the client's own round trip:       median %.3f ms (goal: under 2 ms)\n",
              single.median - own.median);
  std::printf("mcp_prepare + mcp_call, %d at once on 2 servers: median %.3f ms, p99 %.3f ms, %.0f calls/s\n",
              parallel_callers, parallel.median, parallel.p99, many.size() * 1000.0 / all_ms);
  router.stop_servers();
  return 0;
}
