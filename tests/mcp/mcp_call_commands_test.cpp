// MCP tool calls end to end through vexlo-driver: servers defined with
// mcp_user_save and mcp_secret_set, then mcp_ensure, mcp_prepare, mcp_call
// and mcp_cancel against the reference server and the fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/page_work.h"
#include "command/runtime.h"
#include "mcp/mcp_manager.h"
#include "platform/slow_peers.h"
#include "support/fake_service.h"
#include "support/mcp_driver.h"
#include "support/mcp_fixture.h"
#include "support/mcp_peers.h"
#include "support/test_env.h"

namespace vexlo::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

json with_record(json server, const fs::path& record) {
  server["transport"]["args"].push_back("--record");
  server["transport"]["args"].push_back(record.string());
  return server;
}

json tool_named(const std::string& name) {
  return {{"name", name}, {"description", "Does " + name + "."}, {"inputSchema", {{"type", "object"}}}};
}

json call_args(const std::string& project, const std::string& ticket, const std::string& decision = "once") {
  return {{"project", project}, {"ticket", ticket}, {"decision", decision}};
}

TEST(McpCallCommands, EchoOnTheReferenceServerOverStdioAndHttp) {
  FakeService http(reference_http_server());
  TempDir work;
  McpDriver d;
  const std::string project = d.open_project(work.path());
  d.save_server(
      {{"name", "ref"},
       {"transport", {{"kind", "stdio"}, {"command", "node"}, {"args", {reference_server_path(), "stdio"}}}}});
  d.save_server({{"name", "web"}, {"transport", {{"kind", "http"}, {"url", http.origin() + "/mcp"}}}});
  d.ensure({{"project", project}});
  for (const std::string key : {"u:ref", "u:web"}) {
    const json prepared =
        d.ok("mcp_prepare", {{"project", project}, {"server", key}, {"tool", "echo"}, {"args", R"({"message":"hi"})"}});
    EXPECT_EQ(prepared["auto"], false);
    EXPECT_EQ(prepared["server"], key.substr(2));
    EXPECT_EQ(prepared["scope"], "user");
    const json result = d.ok("mcp_call", call_args(project, prepared["ticket"]));
    EXPECT_EQ(result, json({{"text", "Echo: hi"}, {"isError", false}, {"truncated", false}})) << key;
    EXPECT_TRUE(d.log_has(key, "call echo"));
  }
}

TEST(McpCallCommands, TicketsChecksAndDecisions) {
  TempDir work;
  const fs::path one_root = work / "one";
  const fs::path record = work / "a.log";
  fs::create_directories(work / "two");
  const json docs = {{"command", "python3"}, {"args", {fake_stdio_path()}}};
  write_file(one_root / ".mcp.json", dump_json({{"mcpServers", {{"docs", docs}}}}));
  McpDriver d;
  const std::string one = d.open_project(one_root);
  const std::string two = d.open_project(work / "two");
  d.save_server(with_record(fake_user_server("a"), record));
  json off = fake_user_server("off");
  off["enabled"] = false;
  d.save_server(off);
  ASSERT_EQ(d.ensure({{"project", one}})["servers"][0]["status"], "connected");
  auto prepare = [&](const std::string& project, const std::string& server, const std::string& tool,
                     const std::string& args) {
    return d.reply(d.send("mcp_prepare", {{"project", project}, {"server", server}, {"tool", tool}, {"args", args}}));
  };

  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
  const struct {
    std::string project, server, tool, args, error;  // no error: a ticket
  } cases[] = {
      {one, "u:a", "echo", "", ""},
      {one, "u:a", "echo", " \n", ""},
      {one, "u:a", "echo", "[]", "invalid_arguments"},
      {one, "u:a", "echo", deep, "invalid_arguments"},
      {one, "u:a", "echo", "\"" + std::string(max_call_argument_bytes - 1, 'x') + "\"", "arguments_too_large"},
      {one, "x:a", "echo", "", "server_not_in_project"},
      {one, "p:" + two + ":docs", "echo", "", "server_not_in_project"},
      {one, "p:" + one + ":docs", "echo", "", "server_not_approved"},
      {one, "u:none", "echo", "", "server_disabled"},
      {one, "u:off", "echo", "", "server_disabled"},
      {one, "u:a", "nothing", "", "unknown_tool"},
      {"p0000000000000001", "u:a", "echo", "", "Bu oturumun proje klasörü açık değil."},
  };
  for (const auto& c : cases) {
    const json r = prepare(c.project, c.server, c.tool, c.args);
    if (c.error.empty()) {
      ASSERT_EQ(r["ok"], true) << r.dump();
      EXPECT_TRUE(std::regex_match(r["value"]["ticket"].get<std::string>(), v4)) << r.dump();
    } else {
      EXPECT_EQ(r["value"], c.error) << c.server << " " << c.args.substr(0, 20);
    }
  }

  // "deny" answers null and the server hears nothing; "auto" needs a rule.
  EXPECT_EQ(d.ok("mcp_call", call_args(one, d.ticket(one, "u:a", "echo"), "deny")), nullptr);
  EXPECT_EQ(d.err("mcp_call", call_args(one, d.ticket(one, "u:a", "echo"), "auto")), "approval_required");
  EXPECT_EQ(read_file(record).find("tools/call"), std::string::npos);
  // "always" in one project: "auto" there, not in the other.
  ASSERT_EQ(d.call(one, "u:a", "echo", R"({"message":"hi"})", "always")["value"]["text"], "Echo: hi");
  EXPECT_EQ(d.ok("mcp_prepare", {{"project", one}, {"server", "u:a"}, {"tool", "echo"}, {"args", ""}})["auto"], true);
  EXPECT_EQ(d.ok("mcp_prepare", {{"project", two}, {"server", "u:a"}, {"tool", "echo"}, {"args", ""}})["auto"], false);
  EXPECT_EQ(d.ok("mcp_allow_list"), json::parse(R"([{"project":")" + one + R"(","server":"u:a","tool":"echo"}])"));

  // A ticket is taken by the first call, whatever its project; a cancel withdraws one.
  const std::string elsewhere = d.ticket(one, "u:a", "echo");
  EXPECT_EQ(d.err("mcp_call", call_args(two, elsewhere)), "unknown_ticket");
  EXPECT_EQ(d.err("mcp_call", call_args(one, elsewhere)), "unknown_ticket");
  const std::string withdrawn = d.ticket(one, "u:a", "echo");
  EXPECT_EQ(d.ok("mcp_cancel", {{"ticket", withdrawn}}), nullptr);
  EXPECT_EQ(d.ok("mcp_cancel", {{"ticket", "no-such-ticket"}}), nullptr);
  EXPECT_EQ(d.err("mcp_call", call_args(one, withdrawn)), "unknown_ticket");
  const std::string bad_decision = d.err("mcp_call", call_args(one, withdrawn, "maybe"));
  EXPECT_TRUE(bad_decision.starts_with("invalid args `decision` for command `mcp_call`")) << bad_decision;

  // A project server's ticket names the server alone; its check starts it.
  const json shown = d.server("p:" + one + ":docs", one);
  d.ok("mcp_project_review", {{"project", one}, {"name", "docs"}, {"hash", shown["defHash"]}, {"approve", true}});
  const json project_ticket =
      d.ok("mcp_prepare", {{"project", one}, {"server", "p:" + one + ":docs"}, {"tool", "echo"}, {"args", ""}});
  EXPECT_EQ(project_ticket["server"], "docs");
  EXPECT_EQ(project_ticket["scope"], "project");

  // 64 tickets wait at most (5 are pending from above).
  for (int i = 5; i < 64; ++i) d.ticket(two, "u:a", "echo");
  EXPECT_EQ(d.err("mcp_prepare", {{"project", two}, {"server", "u:a"}, {"tool", "echo"}, {"args", ""}}),
            "too_many_pending");
}

TEST(McpCallCommands, CallsEndAtTheirTimeoutWhenCancelledOrWithTheirServer) {
  TempDir work;
  const fs::path record = work / "other.log";
  McpDriver d;
  const std::string project = d.open_project(work.path());
  json hang = fake_user_server("hang");
  hang["timeoutSecs"] = 5;
  d.save_server(hang);
  d.save_server(with_record(fake_user_server("other"), record));
  d.save_server(fake_user_server(
      "dies", {{"tools", {tool_named("die")}},
               {"rules", {{{"method", "tools/call"}, {"tool", "die"}, {"actions", {{{"exit", 3}}}}}}}}));
  const json ensured = d.ensure({{"project", project}});
  for (const auto& s : ensured["servers"]) {
    ASSERT_EQ(s["status"], "connected") << s.dump();
  }

  // A tool that never answers, on a server with a 5-second call timeout.
  const std::string hang_ticket = d.ticket(project, "u:hang", "slow", R"({"ms":60000})");
  const auto started = steady_clock::now();
  const auto hanging = d.send("mcp_call", call_args(project, hang_ticket));

  // Meanwhile the log answers while the hang still waits (its time-out is
  // 5 seconds away) and another server keeps answering.
  EXPECT_EQ(d.reply(d.send("mcp_log", {{"key", "u:hang"}}))["ok"], true);
  EXPECT_EQ(d.answered({hanging}), 0u) << "the log answered only after the hanging call";
  EXPECT_EQ(d.call(project, "u:other", "echo", R"({"message":"hi"})")["value"]["text"], "Echo: hi");

  // A long call cancelled once the server has it ends well before its 60
  // seconds; the server is told.
  const std::string slow = d.ticket(project, "u:other", "slow", R"({"ms":60000})");
  const auto slow_call = d.send("mcp_call", call_args(project, slow));
  ASSERT_TRUE(eventually([&] { return read_file(record).find(R"("name":"slow")") != std::string::npos; }));
  const auto cancelled_at = steady_clock::now();
  d.ok("mcp_cancel", {{"ticket", slow}});
  EXPECT_EQ(d.reply(slow_call)["value"], "cancelled");
  EXPECT_LT(steady_clock::now() - cancelled_at, seconds(30));
  EXPECT_TRUE(eventually([&] { return read_file(record).find("notifications/cancelled") != std::string::npos; }));
  EXPECT_TRUE(d.log_has("u:other", "call slow failed: cancelled"));

  // A server that dies in the middle of a call.
  EXPECT_EQ(d.call(project, "u:dies", "die")["value"], "server_closed: eof");
  EXPECT_TRUE(d.log_has("u:dies", "call die failed: server_closed: eof"));

  const json timed_out = d.reply(hanging);
  const auto took = steady_clock::now() - started;
  EXPECT_EQ(timed_out["value"], "timeout");
  EXPECT_GE(took, seconds(5));
  EXPECT_LT(took, seconds(60));
  EXPECT_TRUE(d.log_has("u:hang", "call slow failed: timeout"));
}

TEST(McpCallCommands, CallsAnswerOnTimeWhateverTheServerDoesWithItsInput) {
  TempDir work;
  McpDriver d;
  const std::string project = d.open_project(work.path());
  const json after = {{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"data", "after"}}}};
  // The calls' time-out, as the app's wait for a message to go out, is
  // longer on a machine the suites call slow.
  const int timeout_secs = 5 * platform::slow_peer_factor();
  // One floods the client with pings during a call and never reads again;
  // the other stops reading once it has listed its tools.
  json flood = fake_user_server("flood", {{"rules",
                                           {{{"method", "tools/call"},
                                             {"actions",
                                              {{{"stop_reading", true}},
                                               {{"out_repeat", {{"text", long_ping_line()}, {"count", 2'000}}}},
                                               {{"send", after}}}}}}}});
  flood["timeoutSecs"] = timeout_secs;
  d.save_server(flood);
  json deaf = fake_user_server(
      "deaf", {{"rules", {{{"method", "tools/list"}, {"actions", {{{"builtin", true}}, {{"stop_reading", true}}}}}}}});
  deaf["timeoutSecs"] = timeout_secs;
  d.save_server(deaf);
  const json ensured = d.ensure({{"project", project}});
  for (const auto& s : ensured["servers"]) {
    ASSERT_EQ(s["status"], "connected") << s.dump();
  }

  const auto started = steady_clock::now();
  EXPECT_EQ(d.call(project, "u:flood", "echo")["value"], "timeout");
  EXPECT_GE(steady_clock::now() - started, seconds(timeout_secs));
  EXPECT_LT(steady_clock::now() - started, seconds(6 * timeout_secs));
  // The answers the pipe could not take never held up the reading: what the
  // server sent after its flood is in the log by the call's time-out (a reader
  // that waited for the pipe would read it only once the first answer stuck
  // there had passed its deadline, twice the time-out).
  EXPECT_TRUE(d.log_has("u:flood", "[info] after"));
  // Its input stayed full: the connection ends, saying why.
  EXPECT_TRUE(eventually([&] { return d.log_has("u:flood", "server_exited: the server stopped reading its input"); }));

  // The calls of the deaf server go out once their line is logged (the log
  // comes after the last look at a cancel, right before the sending).
  const auto calls_sent = [&](std::size_t count) {
    return eventually([&] {
      const json lines = d.log_lines("u:deaf");
      return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), json("call echo"))) >= count;
    });
  };
  // Arguments larger than a pipe holds: a cancel answers the call...
  const std::string big = R"({"message":")" + std::string(200'000, 'x') + R"("})";
  const std::string first = d.ticket(project, "u:deaf", "echo", big);
  const auto first_call = d.send("mcp_call", call_args(project, first));
  ASSERT_TRUE(calls_sent(1));
  d.ok("mcp_cancel", {{"ticket", first}});
  EXPECT_EQ(d.reply(first_call)["value"], "cancelled");
  // ... and a stop one that waits behind it, well before its time-out.
  const std::string second = d.ticket(project, "u:deaf", "echo", big);
  const auto second_call = d.send("mcp_call", call_args(project, second));
  ASSERT_TRUE(calls_sent(2));
  d.ok("mcp_stop", {{"key", "u:deaf"}});
  EXPECT_EQ(d.reply(second_call)["value"], "server_closed: closed");
}

TEST(McpCallCommands, CallsHeldByOneServerLeaveThePoolToEverythingElse) {
  TempDir work;
  const fs::path record = work / "hold.log";
  write_file(work / "notes.txt", "hello\n");
  McpDriver d;
  const std::string project = d.open_project(work.path());
  d.save_server(with_record(fake_user_server("hold"), record));
  d.save_server(fake_user_server("other"));
  const json ensured = d.ensure({{"project", project}});
  for (const auto& s : ensured["servers"]) {
    ASSERT_EQ(s["status"], "connected") << s.dump();
  }

  // As many calls as the blocking pool has threads, each held by the server
  // until it is cancelled.
  std::vector<std::string> tickets;
  std::vector<std::int64_t> calls;
  for (std::size_t i = 0; i < max_blocking_threads; ++i) {
    tickets.push_back(d.ticket(project, "u:hold", "slow", R"({"ms":600000})"));
  }
  for (const auto& ticket : tickets) calls.push_back(d.send("mcp_call", call_args(project, ticket)));
  const auto held = [&] {
    const std::string text = read_file(record);
    std::size_t n = 0;
    for (auto at = text.find(R"("name":"slow")"); at != std::string::npos; at = text.find(R"("name":"slow")", at + 1))
      ++n;
    return n;
  };
  // Each call is refused or the server has it.
  ASSERT_TRUE(eventually([&] { return held() + d.answered(calls) >= calls.size(); }))
      << held() << " held, " << d.answered(calls) << " answered: " << d.transcript();

  // Meanwhile the file tools, another server and the MCP commands still run.
  EXPECT_NE(d.ok("tool_read_file", {{"project", project}, {"path", "notes.txt"}}).dump().find("hello"),
            std::string::npos);
  d.ok("tool_run_command",
       {{"project", project}, {"id", "run-1"}, {"command", "true"}, {"onOutput", {{"__channel", 1}}}});
  d.ok("mcp_overview", {{"project", project}});
  EXPECT_EQ(d.call(project, "u:other", "echo", R"({"message":"hi"})")["value"]["text"], "Echo: hi");

  // The server holds its share of the pool; the calls beyond it were refused.
  EXPECT_EQ(held(), max_calls_per_server);
  for (const auto id : calls) {
    if (d.answered({id}) == 1) {
      EXPECT_EQ(d.reply(id)["value"], "server_busy");
    }
  }
  for (const auto& ticket : tickets) d.ok("mcp_cancel", {{"ticket", ticket}});
  std::size_t cancelled = 0;
  for (const auto id : calls) {
    if (d.reply(id)["value"] == "cancelled") ++cancelled;
  }
  EXPECT_EQ(cancelled, max_calls_per_server);

  // Every call gives its place back: more calls than the server has places,
  // one after another, all run.
  for (std::size_t i = 0; i <= max_calls_per_server; ++i) {
    EXPECT_EQ(d.call(project, "u:hold", "echo", R"({"message":"again"})")["value"]["text"], "Echo: again") << i;
  }
}

TEST(McpCallCommands, PreparesWaitingForOneServerToConnectLeaveThePoolToEverythingElse) {
  TempDir work;
  write_file(work / "notes.txt", "hello\n");
  McpDriver d;
  const std::string project = d.open_project(work.path());
  d.save_server(fake_user_server("mute", {{"rules", {{{"method", "initialize"}, {"actions", json::array()}}}}}));

  // More prepares than the blocking pool has threads, each waiting for a
  // server that never answers its start.
  const std::size_t sent = max_blocking_threads + 6;
  std::vector<std::int64_t> prepares;
  for (std::size_t i = 0; i < sent; ++i) {
    prepares.push_back(
        d.send("mcp_prepare", {{"project", project}, {"server", "u:mute"}, {"tool", "echo"}, {"args", ""}}));
  }
  // Meanwhile the file tools still run.
  const json read = d.reply(d.send("tool_read_file", {{"project", project}, {"path", "notes.txt"}}));
  EXPECT_NE(read.dump().find("hello"), std::string::npos) << read.dump();
  EXPECT_EQ(read["ok"], true);

  // The server's share of the pool waited for it; the rest was refused: by
  // the server's own limit, or, for a prepare sent while the refused ones
  // before it still held their threads, by the share of the pool that outside
  // jobs may hold.
  std::size_t busy = 0;
  std::size_t waited = 0;
  for (const auto id : prepares) {
    const std::string error = d.reply(id)["value"];
    if (error == "server_busy" || error == "calls_busy") ++busy;
    if (error.starts_with("not_connected")) ++waited;
  }
  EXPECT_EQ(busy + waited, sent) << d.transcript().substr(0, 2'000);
  EXPECT_EQ(waited, max_calls_per_server);
}

TEST(McpCallCommands, CallsHeldByEveryServerLeaveThePoolToTheToolsAndTheMcpScreen) {
  TempDir work;
  write_file(work / "notes.txt", "hello\n");
  McpDriver d;
  const std::string project = d.open_project(work.path());
  // Four servers that hold every call, each up to its own limit, and one more.
  constexpr std::size_t holders = max_blocking_threads / max_calls_per_server;
  std::vector<fs::path> records;
  for (std::size_t i = 0; i < holders; ++i) {
    records.push_back(work / ("hold" + std::to_string(i) + ".log"));
    d.save_server(with_record(fake_user_server("hold" + std::to_string(i)), records.back()));
  }
  d.save_server(fake_user_server("other"));
  const json ensured = d.ensure({{"project", project}});
  for (const auto& s : ensured["servers"]) {
    ASSERT_EQ(s["status"], "connected") << s.dump();
  }

  // As many calls as the blocking pool has threads, none beyond a server's
  // own limit.
  std::vector<std::string> tickets;
  for (std::size_t i = 0; i < max_blocking_threads; ++i) {
    tickets.push_back(d.ticket(project, "u:hold" + std::to_string(i % holders), "slow", R"({"ms":600000})"));
  }
  std::vector<std::int64_t> calls;
  for (const auto& ticket : tickets) calls.push_back(d.send("mcp_call", call_args(project, ticket)));
  const auto held = [&] {
    std::size_t n = 0;
    for (const auto& record : records) {
      const std::string text = read_file(record);
      for (auto at = text.find(R"("name":"slow")"); at != std::string::npos; at = text.find(R"("name":"slow")", at + 1))
        ++n;
    }
    return n;
  };
  ASSERT_TRUE(eventually([&] { return held() + d.answered(calls) >= calls.size(); }))
      << held() << " held, " << d.answered(calls) << " answered: " << d.transcript().substr(0, 2'000);
  // The calls of every server together hold their share of the pool; the
  // rest were refused at once.
  EXPECT_EQ(held(), max_outside_jobs);
  std::vector<std::size_t> running;  // indexes into calls
  std::optional<std::string> refused;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (d.answered({calls[i]}) == 0) {
      running.push_back(i);
    } else {
      EXPECT_EQ(d.reply(calls[i])["value"], "calls_busy");
      refused = tickets[i];
    }
  }
  EXPECT_EQ(running.size(), max_outside_jobs);
  // A refused call consumed its ticket, as any failed call does; a denial
  // needs no thread of the pool.
  ASSERT_TRUE(refused);
  EXPECT_EQ(d.err("mcp_call", call_args(project, *refused, "deny")), "unknown_ticket");

  // Ensures that would wait for a server still connecting wait on it within
  // the same share: while it is full they answer at once, waiting for none,
  // however many there are.
  const fs::path gate = work / "gate";
  d.save_server(fake_user_server(
      "gated",
      {{"rules", {{{"method", "initialize"}, {"actions", {{{"wait_file", gate.string()}}, {{"builtin", true}}}}}}}}));
  std::vector<std::int64_t> ensures;
  const auto asked = steady_clock::now();
  for (std::size_t i = max_outside_jobs; i < max_blocking_threads; ++i) {
    ensures.push_back(d.send("mcp_ensure", {{"project", project}, {"waitMs", 15'000}}));
  }
  ASSERT_TRUE(eventually([&] { return d.answered(ensures) == ensures.size(); }, seconds(60)))
      << d.answered(ensures) << " of " << ensures.size() << " ensures answered";
  // An ensure that waited would have answered no sooner than its 15 seconds.
  EXPECT_LT(steady_clock::now() - asked, seconds(15)) << "an ensure waited for the gated server";
  for (const auto id : ensures) {
    const json gated = d.reply(id)["value"]["servers"].back();
    EXPECT_EQ(gated["key"], "u:gated");
    EXPECT_EQ(gated["status"], "connecting");
  }

  // Meanwhile the file tools and the MCP screen's commands run; a call to
  // another server is refused at once, and runs once a server was stopped.
  EXPECT_NE(d.ok("tool_read_file", {{"project", project}, {"path", "notes.txt"}}).dump().find("hello"),
            std::string::npos);
  write_file(gate, "");
  EXPECT_EQ(d.ok("mcp_overview", {{"project", project}})["servers"].size(), holders + 2);
  d.save_server(fake_user_server("spare"));
  d.ok("mcp_restart", {{"project", project}, {"key", "u:other"}});
  const json busy =
      d.reply(d.send("mcp_prepare", {{"project", project}, {"server", "u:other"}, {"tool", "echo"}, {"args", ""}}));
  EXPECT_EQ(busy["value"], "calls_busy");
  d.ok("mcp_stop", {{"key", "u:hold0"}});
  for (const auto i : running) {
    if (i % holders == 0) {
      EXPECT_EQ(d.reply(calls[i])["value"], "server_closed: closed") << i;
    }
  }
  EXPECT_EQ(d.call(project, "u:other", "echo", R"({"message":"hi"})")["value"]["text"], "Echo: hi");
  for (const auto& ticket : tickets) d.ok("mcp_cancel", {{"ticket", ticket}});
}

// With every thread of the pool's share held, by calls that servers never
// answer and by long commands, the file tools and the MCP screen's commands
// still run, in the pool's reserve: the user can still stop a server.
TEST(McpCallCommands, HeldCallsAndLongCommandsLeaveTheReserveToTheToolsAndTheMcpScreen) {
  TempDir work;
  write_file(work / "notes.txt", "hello\n");
  McpDriver d;
  const std::string project = d.open_project(work.path());
  constexpr std::size_t holders = max_outside_jobs / max_calls_per_server;
  for (std::size_t i = 0; i < holders; ++i) d.save_server(fake_user_server("hold" + std::to_string(i)));
  d.ensure({{"project", project}});
  std::vector<std::string> tickets;
  std::vector<std::int64_t> calls;
  for (std::size_t i = 0; i < max_outside_jobs; ++i) {
    tickets.push_back(d.ticket(project, "u:hold" + std::to_string(i % holders), "slow", R"({"ms":600000})"));
  }
  for (const auto& ticket : tickets) calls.push_back(d.send("mcp_call", call_args(project, ticket)));

  // The rest of the share: commands that say they started, then sleep.
  const std::size_t commands = max_blocking_threads - max_outside_jobs;
  std::vector<std::int64_t> runs;
  for (std::size_t i = 0; i < commands; ++i) {
    runs.push_back(d.send("tool_run_command", {{"project", project},
                                               {"id", "long-" + std::to_string(i)},
                                               {"command", "echo started; exec sleep 40"},
                                               {"onOutput", {{"__channel", 100 + i}}}}));
  }
  const auto started = [&] {
    d.answered({});
    const std::string text = d.transcript();
    std::size_t n = 0;
    for (auto at = text.find("started\\n"); at != std::string::npos; at = text.find("started\\n", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return started() == commands; }, seconds(30)))
      << started() << " started: " << d.transcript().substr(0, 2'000);
  EXPECT_EQ(d.answered(calls), 0u);
  EXPECT_EQ(d.answered(runs), 0u);
  // The share is full: one more command is refused at once.
  EXPECT_EQ(d.err("tool_run_command",
                  {{"project", project}, {"id", "one-more"}, {"command", "true"}, {"onOutput", {{"__channel", 99}}}}),
            "Aynı anda çalışabilecek iş sayısına (64) ulaşıldı; biri bitince yeniden deneyin.");

  EXPECT_NE(d.ok("tool_read_file", {{"project", project}, {"path", "notes.txt"}}).dump().find("hello"),
            std::string::npos);
  EXPECT_EQ(d.ok("mcp_overview", {{"project", project}})["servers"].size(), holders);
  d.ok("mcp_stop", {{"key", "u:hold0"}});
  for (std::size_t i = 0; i < calls.size(); i += holders) {
    EXPECT_EQ(d.reply(calls[i])["value"], "server_closed: closed") << i;
  }
  for (std::size_t i = 0; i < commands; ++i) d.ok("tool_kill_command", {{"id", "long-" + std::to_string(i)}});
  for (const auto id : runs) EXPECT_EQ(d.reply(id)["value"]["killed"], true);
  for (const auto& ticket : tickets) d.ok("mcp_cancel", {{"ticket", ticket}});
}

TEST(McpCallCommands, ACallCancelledWhileItsServerReconnectsOrTurnedOffIsNeverSent) {
  TempDir work;
  const fs::path record = work / "late.log";
  McpDriver d;
  const std::string project = d.open_project(work.path());
  d.save_server(with_record(fake_user_server("late", {{"start", {{{"sleep_ms", 800}}}}}), record));
  ASSERT_EQ(d.ensure({{"project", project}})["servers"][0]["status"], "connected");

  const std::string waiting = d.ticket(project, "u:late", "echo");
  d.ok("mcp_stop", {{"key", "u:late"}});
  const auto call = d.send("mcp_call", call_args(project, waiting));
  // The call's own check starts the server again; cancel while it connects.
  d.server_when("u:late", [](const json& s) { return s["status"] == "connecting"; });
  d.ok("mcp_cancel", {{"ticket", waiting}});
  EXPECT_EQ(d.reply(call)["value"], "cancelled");

  const std::string off = d.ticket(project, "u:late", "echo");
  d.ok("mcp_set_tool_enabled", {{"project", nullptr}, {"key", "u:late"}, {"tool", "echo"}, {"enabled", false}});
  EXPECT_EQ(d.reply(d.send("mcp_call", call_args(project, off)))["value"], "tool_disabled");
  EXPECT_EQ(read_file(record).find("tools/call"), std::string::npos);
  EXPECT_NE(read_file(record).find("tools/list"), std::string::npos);
}

// The page's end stops the MCP calls it started: the server hears them
// cancelled by the user, long before their time limit.
TEST(McpCallCommands, ThePagesEndCancelsItsCallsInFlight) {
  TestApp app;
  TempDir work;
  const std::string project = ok_value(app.call("project_open", {{"path", work.path().string()}}))["key"];
  const fs::path record = work / "received";
  ok_value(app.call(
      "mcp_user_save",
      {{"server", with_record(fake_user_server("slow"), record)}, {"secrets", json::object()}, {"editing", nullptr}}));
  ok_value(app.call("mcp_ensure", {{"project", project}, {"waitMs", 15'000}}));
  const json prepared = ok_value(app.call(
      "mcp_prepare", {{"project", project}, {"server", "u:slow"}, {"tool", "slow"}, {"args", R"({"ms":600000})"}}));
  app.send("mcp_call", call_args(project, prepared["ticket"]));
  ASSERT_TRUE(eventually([&] { return read_file(record).find(R"("name":"slow")") != std::string::npos; }, 30s));

  app.host().page_gone();
  stop_page_work(app.managed());
  EXPECT_TRUE(eventually(
      [&] { return read_file(record).find(R"("reason":"The user stopped the request.")") != std::string::npos; }, 30s))
      << read_file(record);
}

TEST(McpCallCommands, SecretsReachTheirServersAndNothingElse) {
  FakeService http(FakeService::Fixture{"fake_mcp_http.py", ""});
  TempDir work;
  const fs::path root = work / "app";
  const json headers = {{"Authorization", "${TOKEN}"}, {"X-Plain", "plain-value"}};
  write_file(root / ".mcp.json",
             dump_json({{"mcpServers", {{"web", {{"url", http.origin() + "/mcp"}, {"headers", headers}}}}}}));
  McpDriver d;
  const std::string project = d.open_project(root);
  const std::string env_secret = "env-s3cr3t-7f1c";
  const std::string header_secret = "Bearer hdr-s3cr3t-9a2b";
  const json env_server = {{"name", "env"},
                           {"transport",
                            {{"kind", "stdio"},
                             {"command", "node"},
                             {"args", {reference_server_path(), "stdio"}},
                             {"envKeys", {"API_TOKEN"}}}}};
  d.save_server(env_server, {{"API_TOKEN", env_secret}});

  // The review shows what it approves: literals by value, placeholders by name.
  const std::string key = "p:" + project + ":web";
  const json web = d.server(key, project);
  EXPECT_EQ(web["transport"]["headers"], json::parse(R"({"Authorization":{"kind":"placeholder","value":"TOKEN"},
                                                         "X-Plain":{"kind":"literal","value":"plain-value"}})"));
  d.ok("mcp_project_review", {{"project", project}, {"name", "web"}, {"hash", web["defHash"]}, {"approve", true}});
  d.ok("mcp_secret_set", {{"project", project}, {"key", key}, {"name", "Authorization"}, {"value", header_secret}});
  d.ensure({{"project", project}});

  const json about = d.call(project, "u:env", "get-env");
  EXPECT_EQ(json::parse(about["value"]["text"].get<std::string>())["API_TOKEN"], env_secret);
  EXPECT_EQ(d.call(project, key, "echo", R"({"message":"x"})")["value"]["text"], "Echo: x");
  bool header_sent = false;
  for (const auto& r : http.requests())
    header_sent = header_sent || r["headers"].value("authorization", "") == header_secret;
  EXPECT_TRUE(header_sent);

  // Nowhere else: no file of the data folder, no log line, no other answer.
  for (const auto& entry : fs::recursive_directory_iterator(d.dir().path())) {
    if (!entry.is_regular_file()) continue;
    const std::string text = read_file(entry.path());
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << entry.path();
  }
  for (const std::string& server : std::vector<std::string>{"u:env", key}) {
    EXPECT_EQ(d.log_lines(server).dump().find("s3cr3t"), std::string::npos) << server;
  }
  std::string transcript = d.transcript();
  const auto about_answer = transcript.find(about.dump());
  ASSERT_NE(about_answer, std::string::npos);
  transcript.erase(about_answer, about.dump().size());
  EXPECT_EQ(transcript.find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace vexlo::test
