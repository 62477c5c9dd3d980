// The MCP manager under the page's polling: mcp_overview and an idle
// mcp_ensure over 32 connected servers of 50 tools each (2 KB schemas), and
// the time one ensure takes to connect 16 fake stdio servers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mcp/mcp_manager.h"
#include "platform/process/process_groups.h"
#include "support/mcp_fixture.h"

using namespace vexlo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int servers_total = 32;
constexpr int tools_per_server = 50;
constexpr std::size_t schema_bytes = 2'048;
constexpr int rounds = 50;
constexpr int stdio_servers = 16;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Adds string properties, each named after the tool and its own index so every schema differs,
// until the dumped properties reach schema_bytes. The last property added can push the size past
// that by one property.
json schema_of(int tool) {
  json properties = json::object();
  std::size_t size = 0;
  for (int p = 0; size < schema_bytes; ++p) {
    const std::string name = "field_" + std::to_string(tool) + "_" + std::to_string(p);
    properties[name] = {{"type", "string"}, {"description", std::string(40, 'd')}};
    size = dump_json(properties).size();
  }
  return {{"type", "object"}, {"properties", properties}};
}

struct Figures {
  double median = 0;
  double p90 = 0;
};

// Times `rounds` runs and picks figures by index in the sorted list. With 50 runs, the median is
// entry 25 and p90 is entry 45.
template <class F>
Figures measure(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 9 / 10]};
}

}  // namespace

int main() {
  // 32 in-process servers of 50 tools.
  Doc doc;
  for (int i = 0; i < servers_total; ++i) doc.servers.push_back({"s" + std::to_string(i), StdioConfig{"sh"}});
  test::ManagerSetup setup(doc);
  json tools = json::array();
  for (int t = 0; t < tools_per_server; ++t) {
    json tool = test::tool_json("tool_" + std::to_string(t));
    tool["inputSchema"] = schema_of(t);
    tools.push_back(tool);
  }
  setup.servers.set_script({.tools = tools});
  auto& manager = *setup.manager;
  // The first ensure, given 15 seconds, connects the servers. Only those reporting "connected" are
  // counted for the printout.
  const auto first = manager.ensure_project_servers(std::nullopt, std::chrono::seconds(15));
  int connected = 0;
  for (const auto& s : first["servers"]) connected += s["status"] == "connected" ? 1 : 0;
  const std::size_t answer_bytes = dump_json(manager.overview(std::nullopt)).size();

  const Figures overview = measure([&] { (void)manager.overview(std::nullopt); });
  // Passes a zero duration while the servers are already up, so this times an ensure that has
  // nothing left to connect.
  const Figures ensure = measure([&] { (void)manager.ensure_project_servers(std::nullopt, {}); });
  const json answer = manager.overview(std::nullopt);
  // Times serialization alone, on an answer built once, to set the text cost apart from the cost
  // of building the overview.
  const Figures text = measure([&] { (void)dump_json(answer); });
  std::printf("%d connected servers x %d tools (schemas ~%zu bytes), answer %zu bytes\n", connected, tools_per_server,
              schema_bytes, answer_bytes);
  std::printf("mcp_overview (built, then released): median %.2f ms, p90 %.2f ms (goal: under 50 ms)\n", overview.median,
              overview.p90);
  std::printf("mcp_ensure, idle:                   median %.2f ms, p90 %.2f ms\n", ensure.median, ensure.p90);
  std::printf("that answer as JSON text:           median %.2f ms, p90 %.2f ms\n", text.median, text.p90);

  // 16 fake stdio servers started by one ensure.
  platform::ProcessGroups groups;
  Doc fakes;
  const std::string script = std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures/fake_mcp_stdio.py";
  for (int i = 0; i < stdio_servers; ++i) {
    fakes.servers.push_back({"f" + std::to_string(i), StdioConfig{"python3", {script}}});
  }
  // This setup launches real transports through launch_transport, sharing `groups`, in place of
  // the in-process servers used above.
  test::ManagerSetup real(
      fakes, [&groups](const LaunchSpec& spec, InboundHandler inbound, LogSink log, std::chrono::seconds timeout) {
        return launch_transport(spec, std::move(inbound), std::move(log), timeout, groups);
      });
  // The timing covers the whole ensure: starting all 16 processes, under a 15-second argument.
  const auto start = Clock::now();
  const auto result = real.manager->ensure_project_servers(std::nullopt, std::chrono::seconds(15));
  const double connect_ms = ms_since(start);
  int up = 0;
  for (const auto& s : result["servers"]) up += s["status"] == "connected" ? 1 : 0;
  std::printf("one ensure connecting %d fake stdio servers: %.0f ms (%d connected)\n", stdio_servers, connect_ms, up);
  // When not every server connected, the first server's entry is printed to show a status.
  if (up != stdio_servers) std::printf("%s\n", result["servers"][0].dump().c_str());
  // Stops the started servers before the program exits.
  real.manager->stop_all();
  return 0;
}
