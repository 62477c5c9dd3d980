#include "mcp/transport/stdio_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "mcp/transport/launch.h"
#include "support/mcp_driver.h"
#include "support/mcp_fixture.h"
#include "support/mcp_peers.h"
#include "support/processes.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;
using test::fake_stdio_server;
using test::Recorder;

// A marker no other test's process carries: sleep takes it as a number of
// seconds.
std::string marker() {
  static int next = 0;
  return "6" + std::to_string(::getpid()) + std::to_string(++next);
}

class StdioTransportTest : public test::PeerTest {
 protected:
  // Nothing a test started may still run when it ends.

  std::shared_ptr<McpTransport> launch(const json& script, const std::filesystem::path& record = {}) {
    auto transport = launch_transport(fake_stdio_server(script, record), recorder.inbound_handler(),
                                      recorder.log_sink(), 30s, groups);
    if (!transport) ADD_FAILURE() << transport.error();
    return transport ? *transport : nullptr;
  }

  bool wait_closed() const {
    return recorder.wait([](const Recorder& r) {
      const auto items = r.inbound();
      return !items.empty() && items.back().starts_with("closed ");
    });
  }

  Recorder recorder;
};

TEST(HandleStdoutLine, DeliversJsonValuesAndLogsTheRest) {
  const struct {
    std::string line;
    Lines inbound;
    Lines log;
  } cases[] = {
      {R"({"id":1})"
       "\r",
       {R"(message {"id":1})"},
       {}},
      {" \t\f\r", {}, {}},
      {"", {}, {}},
      {R"([{"id":1},{"id":2}])", {R"(message {"id":1})", R"(message {"id":2})"}, {}},
      {"[]", {}, {}},
      {"42", {"message 42"}, {}},
      {R"("text")", {R"(message "text")"}, {}},
      {"hello", {}, {"[stdout, not JSON-RPC, ignored] hello"}},
      {std::string(1000, 'z'), {}, {"[stdout, not JSON-RPC, ignored] " + std::string(300, 'z')}},
      {std::string(200, '[') + std::string(200, ']'),
       {},
       {"[stdout, not JSON-RPC, ignored] " + std::string(200, '[') + std::string(100, ']')}},
      // Bytes that are not UTF-8 read as U+FFFD.
      {"{\"bad\":\"\xff\"}", {"message {\"bad\":\"\xEF\xBF\xBD\"}"}, {}},
      // An answer that breaks off fails its request at once; other broken
      // texts are only logged.
      {R"({"jsonrpc":"2.0","id":4,"result":{"content":[)",
       {R"(message {"error":{"code":-32700,"message":"the answer could not be read: parse error at line 1, column 46: syntax error while parsing )"
        R"(value - unexpected end of input; expected '[', '{', or a literal"},"id":4,"jsonrpc":"2.0"})"},
       {R"([stdout, not JSON-RPC, ignored] {"jsonrpc":"2.0","id":4,"result":{"content":[)"}},
      {R"({"id":4,"method":"ping","x":[)", {}, {R"([stdout, not JSON-RPC, ignored] {"id":4,"method":"ping","x":[)"}},
      {R"({"x":{"id":4},"y":[)", {}, {R"([stdout, not JSON-RPC, ignored] {"x":{"id":4},"y":[)"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    handle_stdout_line(c.line, r.inbound_handler(), r.log_sink());
    EXPECT_EQ(r.inbound(), c.inbound) << c.line.substr(0, 40);
    EXPECT_EQ(r.log(), c.log) << c.line.substr(0, 40);
  }
}

TEST_F(StdioTransportTest, ReadsLinesInOrderLogsStandardErrorAndReportsTheEnd) {
  const json script = {{"start",
                        {{{"err", "\t  \nwarn\r\n" + std::string(100'000, 'e') + "\n"}},
                         {{"out", "garbage\n\n  \r\n{\"id\":1}\r\n[{\"id\":2},3]\n"}},
                         {{"out_hex", "7b226964223a"}},  // {"id": split over two writes
                         {{"sleep_ms", 50}},
                         {{"out", "4}"}},
                         {{"err", "last words"}},
                         {{"exit", 0}}}}};
  auto transport = launch(script);
  ASSERT_TRUE(transport);
  ASSERT_TRUE(wait_closed());
  EXPECT_EQ(recorder.inbound(),
            (Lines{R"(message {"id":1})", R"(message {"id":2})", "message 3", R"(message {"id":4})", "closed eof"}));
  ASSERT_TRUE(recorder.wait_log("last words"));
  Lines stderr_lines;
  for (const auto& line : recorder.log()) {
    if (line.starts_with("[stderr]")) stderr_lines.push_back(line);
  }
  EXPECT_EQ(stderr_lines, (Lines{"[stderr] warn", "[stderr] " + std::string(4000, 'e'), "[stderr] last words"}));
  const Lines log = recorder.log();
  EXPECT_EQ(log.front(), "started /usr/bin/python3 (pid " + std::to_string(*transport->pid()) + ")");
  EXPECT_NE(std::find(log.begin(), log.end(), "[stdout, not JSON-RPC, ignored] garbage"), log.end());
  EXPECT_EQ(transport->exit_report(), "exit code 0");
}

TEST_F(StdioTransportTest, ALineOfEightMebibytesIsReadOneMoreEndsTheConnection) {
  const std::string exact = "\"" + std::string(stdio_max_line_bytes - 2, 'x') + "\"";
  {
    auto transport = launch({{"start",
                              {{{"out", "\""}},
                               {{"out_repeat", {{"text", "x"}, {"count", stdio_max_line_bytes - 2}}}},
                               {{"out", "\"\n{\"after\":1}\n"}},
                               {{"exit", 0}}}}});
    ASSERT_TRUE(wait_closed());
    const Lines items = recorder.inbound();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], "message " + exact);
    EXPECT_EQ(items[1], R"(message {"after":1})");
    EXPECT_EQ(items[2], "closed eof");
  }
  Recorder over;
  auto transport =
      launch_transport(fake_stdio_server({{"start",
                                           {{{"out_repeat", {{"text", "x"}, {"count", stdio_max_line_bytes + 1}}}},
                                            {{"out_repeat", {{"text", "y"}, {"count", 1'000'000}}}},
                                            {{"out", "\n{\"id\":9}\n"}}}}}),
                       over.inbound_handler(), over.log_sink(), 30s, groups);
  ASSERT_TRUE(transport);
  ASSERT_TRUE(over.wait_inbound("closed"));
  EXPECT_EQ(over.inbound(), Lines{"closed message_too_large"});
  // The reader let go of the pipe: the server's next write fails instead of blocking.
  EXPECT_TRUE(over.wait_log("BrokenPipeError"));
}

TEST_F(StdioTransportTest, WritesWholeLinesAndClosesAServerThatLeavesAtTheEndOfItsInput) {
  test::TempDir dir;
  const auto record = dir / "received";
  auto transport = launch(json::object(), record);
  ASSERT_TRUE(transport);
  ASSERT_TRUE(transport->send(json{{"jsonrpc", "2.0"}, {"method", "n"}, {"params", {{"text", "a\nb\u00e7"}}}}));
  const auto big = [](int sender, int i) {
    return json{
        {"jsonrpc", "2.0"}, {"method", "m"}, {"params", {{"s", sender}, {"i", i}, {"pad", std::string(10'000, 'p')}}}};
  };
  std::vector<std::thread> senders;
  for (int s = 0; s < 2; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(transport->send(big(s, i)));
    });
  }
  for (auto& t : senders) t.join();
  const auto pid = transport->pid();
  transport->close();

  // It left by itself, so nothing was killed.
  EXPECT_EQ(transport->exit_report(), "exit code 0");
  EXPECT_EQ(transport->pid(), pid);
  EXPECT_EQ(transport->send(json::object()), std::unexpected(std::string("closed")));
  transport->close();
  EXPECT_TRUE(test::wait_group_gone(static_cast<int>(*pid)));

  const std::string received = test::read_file(record);
  const std::string first = "{\"jsonrpc\":\"2.0\",\"method\":\"n\",\"params\":{\"text\":\"a\\nb\u00e7\"}}\n";
  ASSERT_TRUE(received.starts_with(first));
  std::string expected_rest;
  std::vector<int> next(2, 0);
  std::size_t pos = first.size();
  while (pos < received.size()) {
    const std::size_t lf = received.find('\n', pos);
    ASSERT_NE(lf, std::string::npos);
    auto line = parse_json(std::string_view(received).substr(pos, lf - pos));
    ASSERT_TRUE(line);
    const int s = (*line)["params"]["s"];
    EXPECT_EQ(dump_json(*line), dump_json(big(s, next[static_cast<std::size_t>(s)]++)));
    pos = lf + 1;
  }
  EXPECT_EQ(next, (std::vector<int>{100, 100}));
  // close came first: the end of the output was not reported.
  EXPECT_TRUE(recorder.inbound().empty());
}

TEST_F(StdioTransportTest, CloseEndsAServerThatIgnoresTheEndOfItsInputWithEverythingItStarted) {
  // A child in its process group, and one that left its session holding its output.
  const std::string escaped = marker();
  auto transport = launch({{"start", {{{"grandchild", true}}, {{"escape", escaped}}}}, {"ignore_eof", true}});
  ASSERT_TRUE(transport);
  // The server is up once it answers.
  ASSERT_TRUE(transport->send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}));
  ASSERT_TRUE(recorder.wait_inbound("\"id\":1"));
  const int pid = static_cast<int>(*transport->pid());
  EXPECT_EQ(test::live_group_members(pid).size(), 2u);
  const auto start = Clock::now();
  transport->close();
  EXPECT_GE(Clock::now() - start, stdio_close_grace);
  EXPECT_EQ(transport->exit_report(), "signal 9");
  EXPECT_TRUE(test::wait_group_gone(pid));
  // Gone when close returns.
  EXPECT_EQ(test::processes_with_marker(escaped), std::vector<int>{});
}

TEST_F(StdioTransportTest, ASendNeverWaitsForTheServerNorCloseForALineStuckOnAFullPipe) {
  // The server never reads, so a large message fills its input pipe.
  auto transport = launch({{"start", {{{"sleep_ms", 600'000}}}}});
  ASSERT_TRUE(transport);
  EXPECT_TRUE(transport->send(json{{"pad", std::string(4 << 20, 'p')}}));
  EXPECT_TRUE(transport->send(json{{"jsonrpc", "2.0"}, {"method", "after"}}));
  const auto start = Clock::now();
  transport->close();
  EXPECT_GE(Clock::now() - start, stdio_close_grace);
  EXPECT_EQ(transport->send(json::object()), std::unexpected(std::string("closed")));
  EXPECT_EQ(transport->exit_report(), "signal 9");
  // close came first: the stuck line ended nothing more.
  EXPECT_TRUE(recorder.inbound().empty());
}

// A fake that lists its tools, runs `then`, and never reads its input again.
json deaf_after_listing(json then = json::array()) {
  json actions = {{{"builtin", true}}, {{"stop_reading", true}}};
  for (auto& action : then) actions.push_back(std::move(action));
  return {{"rules", {{{"method", "tools/list"}, {"actions", std::move(actions)}}}}};
}

TEST_F(StdioTransportTest, APingFloodOfAServerThatNeverReadsHoldsUpNeitherTheReaderNorACall) {
  const json after = {{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"data", "after"}}}};
  auto client = test::open_client(
      fake_stdio_server(deaf_after_listing(
          {{{"out_repeat", {{"text", test::long_ping_line()}, {"count", 2'000}}}}, {{"send", after}}})),
      recorder, groups);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->initialize());
  ASSERT_TRUE(client->list_tools());
  // The reader answers what the queue takes, drops the rest and reads on.
  EXPECT_TRUE(recorder.wait_event("log [info] after"));

  const auto start = Clock::now();
  EXPECT_EQ(client->call_tool("echo", json{{"message", "hi"}}, 2s), std::unexpected(ClientError::timeout()));
  EXPECT_GE(Clock::now() - start, 2s);

  // The answer stuck in the full pipe passes its deadline: the connection
  // ends, the server with it, and later calls fail at once.
  ASSERT_TRUE(recorder.wait_event("closed closed"));
  EXPECT_EQ(client->call_tool("echo", json{{"message", "hi"}}, 60s), std::unexpected(ClientError::closed("closed")));
  EXPECT_TRUE(test::wait_group_gone(static_cast<int>(*client->transport()->pid())));
}

TEST_F(StdioTransportTest, ACallTooLargeForTheInputOfAServerThatStoppedReadingEndsAtItsTimeoutOrCancel) {
  const json big = {{"message", std::string(200'000, 'x')}};
  {
    auto client = test::open_client(fake_stdio_server(deaf_after_listing()), recorder, groups);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->initialize());
    ASSERT_TRUE(client->list_tools());
    const auto start = Clock::now();
    EXPECT_EQ(client->call_tool("echo", big, 2s), std::unexpected(ClientError::timeout()));
    EXPECT_GE(Clock::now() - start, 2s);
    // Half a line cannot be taken back: the connection ends soon after.
    ASSERT_TRUE(recorder.wait_event("closed closed"));
    EXPECT_EQ(client->call_tool("echo", big, 60s), std::unexpected(ClientError::closed("closed")));
  }
  Recorder other;
  auto [client, watched] = test::open_watched_client(fake_stdio_server(deaf_after_listing()), other, groups);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->initialize());
  ASSERT_TRUE(client->list_tools());
  // The call's line goes out after the server has stopped reading: it sticks
  // in the full pipe, and only the cancel ends the call.
  std::atomic<bool> cancel{false};
  std::jthread canceller([&cancel, watched = watched] {
    EXPECT_TRUE(watched->wait_sent("tools/call", 1));
    cancel = true;
  });
  const auto start = Clock::now();
  EXPECT_EQ(client->call_tool("echo", big, 600s, &cancel), std::unexpected(ClientError::cancelled()));
  EXPECT_LT(Clock::now() - start, 60s);

  // A stop answers a call that waits behind the stuck line before it even
  // begins to end the connection (which waits for the server to leave).
  std::promise<void> answered;
  std::optional<std::expected<McpResult, ClientError>> waiting;
  std::jthread caller([&] {
    waiting = client->call_tool("echo", json{{"message", "hi"}}, 600s);
    answered.set_value();
  });
  ASSERT_TRUE(watched->wait_sent("tools/call", 2));
  bool answered_before_closing = false;
  watched->before_close([&, done = answered.get_future().share()] {
    answered_before_closing = done.wait_for(30s) == std::future_status::ready;
  });
  client->close();
  caller.join();
  EXPECT_TRUE(answered_before_closing);
  EXPECT_EQ(waiting, std::unexpected(ClientError::closed("closed")));
}

TEST_F(StdioTransportTest, AServerTalkativeOnStandardErrorIsReadToTheEndAndAnswersItsCall) {
  // A line, then a line of 70 MiB on standard error before the answer, from
  // a server that dies when it writes to a pipe nobody reads.
  const json script = {{"sigpipe_kills", true},
                       {"rules",
                        {{{"method", "tools/call"},
                          {"actions",
                           {{{"err", "first\n"}},
                            {{"err_repeat", {{"text", std::string(1024, 'e')}, {"count", 70 * 1024}}}},
                            {{"err", "\n"}},
                            {{"builtin", true}}}}}}}};
  auto client = test::open_client(fake_stdio_server(script), recorder, groups);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->initialize());
  const auto answer = client->call_tool("echo", json{{"message", "hi"}}, 600s);
  ASSERT_TRUE(answer) << client_error_text(answer.error());
  EXPECT_EQ(answer->text, "Echo: hi");
  // What came within the first 64 MiB is logged (the long line cut for the
  // log), then one line says that the rest is dropped.
  Lines stderr_lines;
  for (const auto& line : recorder.log()) {
    if (line.starts_with("[stderr]")) stderr_lines.push_back(line);
  }
  EXPECT_EQ(stderr_lines, (Lines{"[stderr] first", "[stderr] " + std::string(stderr_preview_chars, 'e'),
                                 std::string(stderr_dropped_line)}));
}

TEST_F(StdioTransportTest, ExitReportsWaitAboutHalfASecondForARunningServer) {
  auto running = launch(json::object());
  ASSERT_TRUE(running);
  const auto start = Clock::now();
  EXPECT_EQ(running->exit_report(), std::nullopt);
  EXPECT_GE(Clock::now() - start, stdio_exit_polls * stdio_exit_poll);

  Recorder exited;
  auto done = launch_transport(fake_stdio_server({{"start", {{{"exit", 1}}}}}), exited.inbound_handler(),
                               exited.log_sink(), 30s, groups);
  ASSERT_TRUE(done);
  ASSERT_TRUE(exited.wait_inbound("closed eof"));
  EXPECT_EQ((*done)->exit_report(), "exit code 1");
}

// A server that exits while a process it started, which left its session,
// still holds its output has ended: the end is reported, with what the
// server wrote before it, and the holder is gone.
TEST_F(StdioTransportTest, AServerThatExitsWhileAnEscapedProcessHoldsItsOutputHasEnded) {
  const std::string escaped = marker();
  auto transport = launch({{"start", {{{"escape", escaped}}, {{"out", "{\"id\":1}\n"}}, {{"exit", 5}}}}});
  ASSERT_TRUE(transport);
  ASSERT_TRUE(wait_closed());
  EXPECT_EQ(recorder.inbound(), (Lines{R"(message {"id":1})", "closed eof"}));
  EXPECT_EQ(transport->exit_report(), "exit code 5");
  EXPECT_TRUE(test::wait_marker_gone(escaped, 10s));
}

// A launcher that hands over to its own child in the same session (and
// exits) is still connected: its child serves on until the transport closes.
TEST_F(StdioTransportTest, AServerWhoseLauncherHandsOverWithinItsSessionServesOn) {
  auto transport = launch({{"start", {{{"fork", true}}}}});
  ASSERT_TRUE(transport);
  std::optional<std::string> report;
  for (int i = 0; i < 100 && !report; ++i) report = transport->exit_report();
  EXPECT_EQ(report, "exit code 0");
  ASSERT_TRUE(transport->send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}));
  ASSERT_TRUE(recorder.wait_inbound("\"id\":1"));
  EXPECT_EQ(recorder.inbound(), Lines{R"(message {"id":1,"jsonrpc":"2.0","result":{}})"});
  transport->close();
  EXPECT_EQ(recorder.inbound().size(), 1u);
}

TEST_F(StdioTransportTest, ReleasingTheLastReferenceCloses) {
  auto transport = launch({{"start", {{{"grandchild", true}}}}});
  ASSERT_TRUE(transport);
  const int pid = static_cast<int>(*transport->pid());
  transport.reset();
  EXPECT_TRUE(test::wait_group_gone(pid));
  EXPECT_TRUE(recorder.inbound().empty());
}

// Servers of vexlo-driver seen from outside.

// A key's server restarted: waits until it is connected again under a new
// process id; that id.
json restart_server(test::McpDriver& d, const std::string& key) {
  const json old = d.server(key)["pid"];
  d.ok("mcp_restart", {{"key", key}, {"project", nullptr}});
  return d.server_when(key, [&](const json& s) { return s["status"] == "connected" && s["pid"] != old; })["pid"];
}

// A server that exits while a process it started, which left its session,
// holds its output: the log says it exited, and it is restarted.
TEST(StdioServers, AnExitWhileAnEscapedProcessHoldsTheOutputIsSeenAndRestarted) {
  test::TempDir gates;
  const auto gate = gates / "exit";
  // Each instance lists its tools, then leaves at the gate with code 3.
  const json script = {{"start", {{{"escape", marker()}}}},
                       {"rules",
                        {{{"method", "tools/list"},
                          {"actions", {{{"builtin", true}}, {{"take_file", gate.string()}}, {{"exit", 3}}}}}}}};
  test::McpDriver d(dump_json({{"servers", {test::fake_user_server("leaver", script)}}}));
  const std::string key = "u:leaver";
  const json first = d.ensure()["servers"][0];
  ASSERT_EQ(first["status"], "connected") << first.dump();

  const std::string exited = "server_exited: the server stopped (exit code 3)";
  test::write_file(gate, "");
  ASSERT_TRUE(test::eventually([&] { return d.log_has(key, exited); }, 60s)) << d.log_lines(key).dump();
  const json again =
      d.server_when(key, [&](const json& s) { return s["status"] == "connected" && s["pid"] != first["pid"]; });
  const json log = d.log_lines(key);
  const auto at = std::find(log.begin(), log.end(), exited);
  ASSERT_NE(at, log.end());
  EXPECT_NE(std::find(at, log.end(), "restarting in 1 s"), log.end()) << log.dump();
  const std::string restarted = " (pid " + again["pid"].dump() + ")";
  EXPECT_NE(std::find_if(at, log.end(),
                         [&](const json& line) {
                           const std::string text = line;
                           return text.starts_with("started ") && text.ends_with(restarted);
                         }),
            log.end())
      << log.dump();
}

// Restarts of a server whose escaped process holds its output leave neither
// that process nor the driver's reader threads and descriptors behind.
TEST(StdioServers, RestartsLeaveNoProcessThreadOrDescriptorBehind) {
  const std::string escaped = marker();
  test::McpDriver d(dump_json({{"servers", {test::fake_user_server("held", {{"start", {{{"escape", escaped}}}}})}}}));
  const std::string key = "u:held";
  ASSERT_EQ(d.ensure()["servers"][0]["status"], "connected");
  // A first restart, so that what stays for good is there.
  restart_server(d, key);
  const int pid = d.process().pid();
  const long descriptors = test::open_descriptors(pid);
  for (int i = 0; i < 10; ++i) restart_server(d, key);
  // The running instance's two readers and its own escaped process alone
  // (the pools' threads come and go with the load, so only readers count).
  const auto back = [&] {
    return test::threads_named(pid, stdio_reader_thread_name) == 2 && test::open_descriptors(pid) == descriptors;
  };
  EXPECT_TRUE(test::eventually(back, 10s)) << "readers " << test::threads_named(pid, stdio_reader_thread_name)
                                           << ", descriptors " << descriptors << " -> " << test::open_descriptors(pid);
  EXPECT_EQ(test::processes_with_marker(std::string("sleep\0", 6) + escaped).size(), 1u);
}

// Restarts one after another, each asked before the last one's server is up:
// one process of the server is started at a time, so at most the one being
// ended and the next run at once (without the launch lock, 18 did), and one is
// up at the end.
TEST(StdioServers, RestartsOneAfterAnotherRunOneProcessAtATime) {
  const std::string mark = marker();
  test::McpDriver d(dump_json({{"servers", {test::fake_user_server("many", {{"mark", mark}})}}}));
  const std::string key = "u:many";
  ASSERT_EQ(d.ensure()["servers"][0]["status"], "connected");
  // The servers running: processes with the marker whose parent has none (a
  // launcher such as a shim may run the server below copies of itself).
  const auto running = [&] {
    const auto pids = test::processes_with_marker(mark);
    std::size_t tops = 0;
    for (const int pid : pids) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // One that ended since the listing (no stat left, or a zombie) runs no more.
      const auto end = text.rfind(')');
      if (end == std::string::npos) continue;
      std::istringstream fields(text.substr(end + 1));
      char state = 0;
      int parent = 0;
      fields >> state >> parent;
      if (state == 'Z' || state == 'X') continue;
      if (std::find(pids.begin(), pids.end(), parent) == pids.end()) ++tops;
    }
    return tops;
  };
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{0};
  std::thread counter([&] {
    while (!done) most = std::max(most.load(), running());
  });
  for (int i = 0; i < 40; ++i) d.ok("mcp_restart", {{"key", key}, {"project", nullptr}});
  d.server_when(key, [](const json& s) { return s["status"] == "connected"; });
  done = true;
  counter.join();
  EXPECT_LE(most.load(), 2u);
  EXPECT_EQ(running(), 1u);
}

// The driver's exit by SIGTERM and its sudden end by SIGKILL leave no process
// of a server behind, also one that left the server's session.
TEST(StdioServers, NoServerProcessOutlivesTheDriver) {
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    const std::string escaped = marker();
    test::McpDriver d(dump_json(
        {{"servers", {test::fake_user_server("held", {{"start", {{{"escape", escaped}}, {{"grandchild", true}}}}})}}}));
    ASSERT_EQ(d.ensure()["servers"][0]["status"], "connected");
    ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + escaped));
    d.process().signal(sig);
    EXPECT_EQ(d.process().wait_exit(30s), sig == SIGKILL ? -SIGKILL : 0);
    EXPECT_TRUE(test::wait_marker_gone(escaped, 10s));
  }
}

// Servers that connect, then kill or stop the reaper they run under, with a
// helper of their session and one that left it: each is ended with
// everything it started, and its log says so, never naming the reaper's end
// as the server's; the restarts it gets leave no earlier copy alive, up to
// the restart limit. Then nothing of theirs is left after mcp_stop nor after
// the driver's end. As this test's user and, as root, as an ordinary one.
TEST(StdioServers, AServerThatEndsItsReaperIsEndedAndLeavesNoCopyBehind) {
  const std::string ended =
      "restart_limit: server_exited: the server stopped (" + std::string(reaper_ended_report) + ")";
  // Each copy connects, then ends or stops its reaper.
  const auto script = [](const std::string& m, int sig) {
    return json{{"start", {{{"helper", m + ".1"}}, {{"escape", m + ".2"}}}},
                {"rules",
                 {{{"method", "tools/list"},
                   {"actions", {{{"builtin", true}}, {{"sleep_ms", 300}}, {{"signal_parent", sig}}}}}}}};
  };
  // One driver for each user, all at once: the restarts take seconds.
  struct Run {
    std::string user, killer, stopper;
    std::unique_ptr<test::McpDriver> d;
  };
  std::vector<Run> runs;
  for (const auto& user : test::users_to_run_as()) {
    Run run{user.name, marker(), marker(), nullptr};
    run.d = std::make_unique<test::McpDriver>(
        dump_json({{"servers",
                    {test::fake_user_server("killer", script(run.killer, SIGKILL)),
                     test::fake_user_server("stopper", script(run.stopper, SIGSTOP))}}}),
        std::vector<std::string>{"--memory-credentials"}, std::string(), user);
    run.d->send("mcp_ensure", {{"waitMs", 0}});
    runs.push_back(std::move(run));
  }
  for (auto& [user, killer, stopper, d] : runs) {
    SCOPED_TRACE(user);
    for (const std::string key : {"u:killer", "u:stopper"}) {
      const json server = d->server_when(key, [](const json& s) {
        return s["error"].is_string() && s["error"].get<std::string>().starts_with("restart_limit: ");
      });
      EXPECT_EQ(server["error"], ended) << server.dump() << d->log_lines(key).dump();
      const std::string log = d->log_lines(key).dump();
      EXPECT_EQ(log.find("(signal "), std::string::npos) << log;
    }
    EXPECT_EQ(test::processes_with_marker(killer + "."), std::vector<int>{});
    EXPECT_EQ(test::processes_with_marker(stopper + "."), std::vector<int>{});
    for (const std::string key : {"u:killer", "u:stopper"}) d->ok("mcp_stop", {{"key", key}, {"project", nullptr}});
    EXPECT_EQ(test::processes_with_marker(killer + "."), std::vector<int>{});
    d->process().signal(SIGKILL);
    EXPECT_EQ(d->process().wait_exit(30s), -SIGKILL);
    EXPECT_TRUE(test::wait_marker_gone(killer + ".", 10s));
    EXPECT_TRUE(test::wait_marker_gone(stopper + ".", 10s));
  }
}

// A server that fails (exit code 1) or is killed by a signal while a helper
// it started in its session lives on: that is its end. The helper and what
// left the session are ended with it, the exit is logged and the server
// restarted; only an exit with code 0 may hand over to its session.
// Nothing of it is left after mcp_stop nor after the driver's end.
TEST(StdioServers, AServerThatFailsWhileAHelperOfItsSessionLivesHasEnded) {
  for (const auto& user : test::users_to_run_as()) {
    SCOPED_TRACE(user.name);
    test::TempDir gates;
    test::give_to(gates.path(), user.uid);
    const std::string failing = marker(), killed = marker();
    const auto script = [&](const std::string& m, const json& end) {
      return json{{"start", {{{"helper", m + ".1"}}, {{"escape", m + ".2"}}}},
                  {"rules",
                   {{{"method", "tools/list"},
                     {"actions", {{{"builtin", true}}, {{"take_file", (gates / m).string()}}, end}}}}}};
    };
    test::McpDriver d(dump_json({{"servers",
                                  {test::fake_user_server("failing", script(failing, {{"exit", 1}})),
                                   test::fake_user_server("killed", script(killed, {{"signal_self", SIGTERM}}))}}}),
                      {"--memory-credentials"}, {}, user);
    const json first = d.ensure();
    ASSERT_EQ(first["servers"].size(), 2u);
    for (const auto& [key, m, exited] :
         {std::tuple{std::string("u:failing"), failing, std::string("server_exited: the server stopped (exit code 1)")},
          std::tuple{std::string("u:killed"), killed, std::string("server_exited: the server stopped (signal 15)")}}) {
      SCOPED_TRACE(key);
      ASSERT_EQ(d.server(key)["status"], "connected");
      ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m + ".1"));
      const std::vector<int> first_copy = test::processes_with_marker(m + ".");
      test::write_file(gates / m, "");
      ASSERT_TRUE(test::eventually([&] { return d.log_has(key, exited); }, 60s)) << d.log_lines(key).dump();
      // That copy's processes are gone (a restarted one has its own).
      for (const int pid : first_copy) {
        const auto now = test::processes_with_marker(m + ".");
        EXPECT_EQ(std::count(now.begin(), now.end(), pid), 0) << pid;
      }
      d.server_when(key, [&](const json& s) { return s["status"] == "connected"; });
    }
    for (const std::string key : {"u:failing", "u:killed"}) d.ok("mcp_stop", {{"key", key}, {"project", nullptr}});
    EXPECT_TRUE(test::wait_marker_gone(failing + ".", 10s));
    EXPECT_TRUE(test::wait_marker_gone(killed + ".", 10s));
    d.process().signal(SIGKILL);
    EXPECT_EQ(d.process().wait_exit(30s), -SIGKILL);
  }
}

}  // namespace
}  // namespace vexlo
