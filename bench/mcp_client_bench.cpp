// The MCP client's costs: a tools/call round trip to the fake stdio server
// (next to a bare pipe exchange with the same server) and to the reference
// server; an 8 MB text result over stdio, as an HTTP JSON body and as an
// event stream, next to parse_json alone on the same bytes; and the peak
// memory while a server writes 1 GB to standard output and standard error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.h"
#include "base/json.h"
#include "figures.h"
#include "mcp/client/mcp_client.h"
#include "mcp/transport/launch.h"
#include "platform/process.h"
#include "platform/process/child_process.h"
#include "platform/process/process_groups.h"
#include "support/fake_service.h"
#include "support/mcp_peers.h"

using namespace vexlo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Iteration counts and the size of the large text result. big_runs is also the number of replies
// each HTTP script below is set to serve.
constexpr int round_trips = 2'000;
constexpr int reference_round_trips = 500;
constexpr std::size_t big_chars = 8'000'000;
constexpr int big_runs = 5;

using bench::ms_since;
using bench::Spread;
using bench::spread;

// A client whose events and log lines are only counted.
std::shared_ptr<McpClient> open_quiet(const LaunchSpec& spec, platform::ProcessGroups& groups,
                                      std::atomic<std::size_t>* lines) {
  // Client events and transport log lines both bump the same counter, which is only printed.
  auto shared = McpClientShared::create([lines](const ClientEvent&) { ++*lines; });
  auto transport = launch_transport(
      spec, shared->inbound_handler(), [lines](const std::string&) { ++*lines; }, 60s, groups);
  if (!transport) {
    std::fprintf(stderr, "launch failed: %s\n", transport.error().c_str());
    std::exit(1);
  }
  shared->set_transport(*transport);
  auto client = std::make_shared<McpClient>(shared, *transport);
  // Initialization must succeed before any tool call; a failure in either launching or
  // initializing ends the process.
  if (auto ready = client->initialize(); !ready) {
    std::fprintf(stderr, "initialize failed: %s\n", ready.error().c_str());
    std::exit(1);
  }
  return client;
}

Spread client_round_trips(McpClient& client, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    // The time is recorded before the result is checked, and any failed call exits the program.
    auto result = client.call_tool("echo", json{{"message", "hi"}}, 30s);
    ms.push_back(ms_since(start));
    if (!result) std::exit(1);
  }
  return spread(ms);
}

// The same calls written and read by hand over the fake's pipes.
Spread bare_round_trips(platform::ProcessGroups& groups, int count) {
  // Spawns the same fake server by hand, with exactly its environment and a stdin pipe, so that no
  // client code is on the path.
  const StdioLaunchSpec spec = test::fake_stdio_server();
  platform::ChildOptions options;
  options.argv = {spec.program.string()};
  options.argv.insert(options.argv.end(), spec.args.begin(), spec.args.end());
  options.env = spec.env;
  options.exact_env = true;
  options.stdin_pipe = true;
  auto child = platform::ChildProcess::spawn(options, groups);
  if (!child) std::exit(1);
  platform::Pipe in = (*child)->take_stdin();
  platform::Pipe out = (*child)->take_stdout();
  std::vector<double> ms;
  std::string pending;
  char buffer[65'536];
  for (int i = 0; i < count; ++i) {
    // Ids start at 1 and rise with each request. Each request is a single JSON-RPC line ending in
    // a newline.
    const std::string line =
        R"({"id":)" + std::to_string(i + 1) +
        R"(,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"message":"hi"},"name":"echo"}})"
        "\n";
    const auto start = Clock::now();
    if (!in.write_all(line)) std::exit(1);
    // Reads until at least one full line has arrived. A read error or end of stream (zero bytes)
    // aborts the program.
    while (pending.find('\n') == std::string::npos) {
      auto n = out.read(buffer);
      if (!n || *n == 0) std::exit(1);
      pending.append(buffer, *n);
    }
    ms.push_back(ms_since(start));
    // Drops only the first line, so any bytes already received past it stay in `pending` for the
    // next exchange.
    pending.erase(0, pending.find('\n') + 1);
  }
  in.close();
  return spread(ms);
}

// The same scripted reply fetched by a bare HTTP client: what the fake server
// and the transfer cost before the client does anything.
double fetch_ms(const std::string& url) {
  // Each of the big_runs POSTs must return a body at least as long as the text payload, or the
  // program exits. The median time in milliseconds is returned.
  auto http = HttpClient::create({"bench", 10s});
  if (!http) std::exit(1);
  std::vector<double> ms;
  for (int i = 0; i < big_runs; ++i) {
    HttpRequest request("POST", url, 60s);
    request.headers = {"Content-Type: application/json"};
    request.body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})";
    const auto start = Clock::now();
    auto reply = (*http)->fetch(std::move(request));
    ms.push_back(ms_since(start));
    if (!reply || reply->body.size() < big_chars) std::exit(1);
  }
  return spread(ms).median;
}

// MB/s of a call answering `bytes` of JSON, next to parse_json alone on them.
void report_big(const char* label, McpClient& client, const json& arguments, const std::string& same_bytes) {
  std::vector<double> ms;
  for (int i = 0; i < big_runs; ++i) {
    const auto start = Clock::now();
    auto result = client.call_tool("big", arguments, 60s);
    ms.push_back(ms_since(start));
    // The call must come back marked truncated; anything else ends the program.
    if (!result || !result->truncated) std::exit(1);
  }
  std::vector<double> parse_ms;
  for (int i = 0; i < big_runs; ++i) {
    const auto start = Clock::now();
    auto parsed = parse_json(same_bytes);
    parse_ms.push_back(ms_since(start));
    if (!parsed) std::exit(1);
  }
  // Throughput is megabytes over median seconds. For example, about 8 MB with a 40 ms median gives
  // 8 / 0.04 = 200 MB/s. The percentage compares the call against parsing the same bytes alone.
  const double mb = static_cast<double>(same_bytes.size()) / 1e6;
  const double call = mb / (spread(ms).median / 1000.0);
  const double parse = mb / (spread(parse_ms).median / 1000.0);
  std::printf("%-38s %8.1f MB/s   parse_json alone %8.1f MB/s   (%.0f%%)\n", label, call, parse, 100.0 * call / parse);
}

// Builds the full JSON-RPC answer around an 8,000,000-character text, as the bytes that parse_json
// is timed on.
std::string big_answer_text(int id) {
  json answer = {{"jsonrpc", "2.0"},
                 {"id", id},
                 {"result", {{"content", {{{"type", "text"}, {"text", std::string(big_chars, 'x')}}}}}}};
  return answer.dump();
}

// Finds the line of /proc/self/status that begins with `field` and parses the number after it.
// stol skips the leading spaces and stops before the "kB" unit. Returns 0 if no line matches.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

}  // namespace

int main() {
  platform::ignore_write_signals();
  platform::ProcessGroups groups;
  std::atomic<std::size_t> lines{0};

  // Peak memory first, while the process is still small.
  {
    // The fake's script writes one 1024-byte piece to stderr 102,400 times, which is 100 MiB with
    // no newline. It then writes 500,000 notification lines and 500,000 plain 1000-byte lines to
    // stdout, and exits.
    const json noisy = {
        {"start",
         {{{"err_repeat", {{"text", std::string(1024, 'e')}, {"count", 100 * 1024}}}},
          {{"out_repeat",
            {{"text", R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":")" +
                          std::string(900, 'n') + "\"}}\n"},
             {"count", 500'000}}}},
          {{"out_repeat", {{"text", std::string(999, 'z') + "\n"}, {"count", 500'000}}}},
          {{"exit", 0}}}}};
    // Writing 5 to clear_refs resets the process's peak resident size, so the VmHWM read later
    // covers only this run.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = status_kib("VmRSS:");
    auto shared = McpClientShared::create([&lines](const ClientEvent&) { ++lines; });
    Clock::time_point start = Clock::now();
    std::atomic<bool> ended{false};
    auto transport = launch_transport(
        test::fake_stdio_server(noisy),
        [&](Inbound item) {
          // The closed item marks the end of the server's output; every item, including that one,
          // is still handed to the shared state.
          if (std::holds_alternative<InboundClosed>(item)) ended = true;
          shared->handle_inbound(std::move(item));
        },
        [&lines](const std::string&) { ++lines; }, 60s, groups);
    if (!transport) {
      std::fprintf(stderr, "launch failed: %s\n", transport.error().c_str());
      return 1;
    }
    while (!ended) std::this_thread::sleep_for(10ms);
    const double seconds = ms_since(start) / 1000.0;
    (*transport)->close();
    // Growth is the new peak minus the resident size taken after the reset, both in KiB, printed
    // in MiB.
    const long peak = status_kib("VmHWM:");
    std::printf("1 GB to stdout, 100 MB line to stderr: %.1f s, %zu lines and events, peak memory growth %.1f MiB\n",
                seconds, lines.load(), static_cast<double>(peak - before) / 1024.0);
  }

  {
    auto client = open_quiet(test::fake_stdio_server(), groups, &lines);
    // Runs 100 untimed calls first, so the timed figures leave out start-up effects.
    client_round_trips(*client, 100);  // warm up
    const Spread with_client = client_round_trips(*client, round_trips);
    // The bare exchange spawns a new process of the same fake server rather than reusing the
    // client's.
    const Spread bare = bare_round_trips(groups, round_trips);
    std::printf("tools/call round trip, fake stdio server: median %.3f ms, p99 %.3f ms\n", with_client.median,
                with_client.p99);
    std::printf("bare pipe exchange, same server:          median %.3f ms, p99 %.3f ms\n", bare.median, bare.p99);
    std::printf("the client adds %.3f ms at the median\n", with_client.median - bare.median);

    report_big("8 MB text result over stdio", *client, json{{"chars", big_chars}}, big_answer_text(1));
  }
  {
    // The reference server is given only a minimal PATH as its environment.
    auto client = open_quiet(test::reference_stdio_server({{"PATH", "/usr/bin:/bin"}}), groups, &lines);
    client_round_trips(*client, 50);
    const Spread reference = client_round_trips(*client, reference_round_trips);
    std::printf("tools/call round trip, reference server over stdio: median %.3f ms, p99 %.3f ms\n", reference.median,
                reference.p99);
  }
  {
    test::FakeService server(test::FakeService::Fixture{"fake_mcp_http.py", {}});
    auto client = open_quiet(HttpLaunchSpec{server.origin() + "/mcp", {}}, groups, &lines);
    const std::string text = big_answer_text(0);
    // The reply is sent as the head, the repeated x characters, then the tail, which is the same
    // layout big_answer_text produces.
    const std::string head = R"({"jsonrpc":"2.0","id":{{id}},"result":{"content":[{"type":"text","text":")";
    const std::string tail = R"("}]}})";
    // This script answers big_runs tools/call requests, each as one JSON body.
    server.script({{"rpc", "tools/call"},
                   {"repeat", big_runs},
                   {"headers", {{"content-type", "application/json"}}},
                   {"parts", {head, {{"repeat", "x"}, {"count", big_chars}}, tail}}});
    report_big("8 MB text result as an HTTP JSON body", *client, json::object(), text);
    // The same payload is framed as a single server-sent event, with "data: " before it and a
    // blank line after it.
    const json stream = {{"rpc", "tools/call"},
                         {"repeat", big_runs},
                         {"parts", {"data: " + head, {{"repeat", "x"}, {"count", big_chars}}, tail + "\n\n"}}};
    server.script(stream);
    report_big("8 MB text result as an event stream", *client, json::object(), text);
    // report_big used up the previous script's big_runs replies, so the script is set again for
    // fetch_ms's own big_runs requests.
    server.script(stream);
    // text.size() / 1e3 divided by a median in milliseconds gives MB/s.
    std::printf("(the same event stream fetched by a bare HTTP client: %.1f MB/s)\n",
                static_cast<double>(text.size()) / 1e3 / fetch_ms(server.origin() + "/mcp"));
  }
  return 0;
}
