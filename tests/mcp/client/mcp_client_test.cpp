#include "mcp/client/mcp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/mcp_peers.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;
using test::ScriptedClient;

TEST(McpClient, NumbersRequestsFromOneAndWritesMessagesCompactly) {
  ScriptedClient c;
  c.answer_with([](const json& request) { return json{{"result", request["method"]}}; });
  EXPECT_EQ(c.client->request("first", json::object(), 5s), json("first"));
  EXPECT_EQ(c.client->request("second", json{{"b", 1}, {"a", "\n"}}, 5s), json("second"));
  c.client->notify("bare", nullptr);
  c.client->notify("with", json{{"x", 1}});
  EXPECT_EQ(c.transport->sent(),
            (Lines{R"({"id":1,"jsonrpc":"2.0","method":"first","params":{}})",
                   R"({"id":2,"jsonrpc":"2.0","method":"second","params":{"a":"\n","b":1}})",
                   R"({"jsonrpc":"2.0","method":"bare"})", R"({"jsonrpc":"2.0","method":"with","params":{"x":1}})"}));

  ScriptedClient again;  // a new connection starts again at 1
  again.answer_with([](const json&) { return json{{"result", 0}}; });
  ASSERT_TRUE(again.client->request("m", json::object(), 5s));
  EXPECT_EQ(again.transport->sent().front(), R"({"id":1,"jsonrpc":"2.0","method":"m","params":{}})");
}

TEST(McpClient, TurnsAnswersIntoResultsOrServerErrors) {
  const std::string long_message(600, 'm');
  const struct {
    json answer;  // members besides id and jsonrpc
    std::string expected;
  } cases[] = {
      {{{"result", {{"x", 1}}}}, R"(result {"x":1})"},
      {json::object(), "result null"},
      {{{"error", {{"code", -32000}, {"message", "bad"}}}}, "error -32000 server_error: bad"},
      {{{"error", {{"code", "x"}}}}, "error -32603 server_error: error"},
      {{{"error", nullptr}, {"result", 1}}, "error -32603 server_error: error"},
      {{{"error", "text"}}, "error -32603 server_error: error"},
      {{{"error", {{"code", 1.5}, {"message", "line\r\n\u200bend\x07"}}}}, "error -32603 server_error: line\nend"},
      {{{"error", {{"code", -1}, {"message", long_message}}}}, "error -1 server_error: " + std::string(500, 'm')},
  };
  for (const auto& c : cases) {
    ScriptedClient s;
    s.answer_with([&](const json&) { return c.answer; });
    auto outcome = s.client->request("m", json::object(), 5s);
    const std::string got =
        outcome ? "result " + dump_json(*outcome)
                : "error " + std::to_string(outcome.error().code) + " " + client_error_text(outcome.error());
    EXPECT_EQ(got, c.expected) << c.answer;
    EXPECT_TRUE(s.recorder.events().empty());
  }
}

TEST(McpClient, MatchesAnswersOnlyByTheirIntegerId) {
  ScriptedClient c;
  c.transport->respond = [&c](const json& request) {
    if (!request.contains("id")) return;
    for (const json& id : {json(1.0), json("1"), json(nullptr), json(18446744073709551615ull), json(2)}) {
      c.deliver(json{{"id", id}, {"jsonrpc", "2.0"}, {"result", "wrong"}});
    }
    c.deliver(json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", "right"}});
  };
  EXPECT_EQ(c.client->request("m", json::object(), 5s), json("right"));
  EXPECT_TRUE(c.recorder.events().empty());
}

TEST(McpClient, AnswersPingsRefusesOtherRequestsAndReportsNotifications) {
  const struct {
    json message;
    Lines sent;
    Lines events;
  } cases[] = {
      {{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}}, {R"({"id":7,"jsonrpc":"2.0","result":{}})"}, {}},
      {{{"jsonrpc", "2.0"}, {"id", "p-1"}, {"method", "ping"}}, {R"({"id":"p-1","jsonrpc":"2.0","result":{}})"}, {}},
      {{{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "sampling/createMessage"}},
       {R"({"error":{"code":-32601,"message":"Method not found"},"id":null,"jsonrpc":"2.0"})"},
       {"log refused server request sampling/createMessage"}},
      {{{"jsonrpc", "2.0"}, {"method", "notifications/message"}}, {}, {"log [info] "}},
      {{{"jsonrpc", "2.0"},
        {"method", "notifications/message"},
        {"params", {{"level", "warning"}, {"data", "disk\r"}}}},
       {},
       {"log [warning] disk"}},
      {{{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"data", {{"b", 2}, {"a", 1}}}}}},
       {},
       {R"(log [info] {"a":1,"b":2})"}},
      {{{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"level", 3}, {"data", nullptr}}}},
       {},
       {"log [info] null"}},
      {{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}}, {}, {"tools_changed"}},
      {{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}, {}, {}},
      {{{"jsonrpc", "2.0"}, {"method", 5}}, {}, {}},
      {json::array({{{"id", 1}, {"method", "ping"}}}), {}, {}},
  };
  for (const auto& c : cases) {
    ScriptedClient s;
    s.deliver(c.message);
    EXPECT_EQ(s.transport->sent(), c.sent) << c.message;
    EXPECT_EQ(s.recorder.events(), c.events) << c.message;
  }
}

TEST(McpClient, TheEndOfTheConnectionFailsWaitingAndLaterRequests) {
  ScriptedClient c;
  std::thread closer([&c] {
    // Once the request is out, the connection ends.
    while (c.transport->sent().empty()) std::this_thread::sleep_for(1ms);
    c.shared->handle_inbound(InboundClosed{"eof"});
  });
  auto waiting = c.client->request("m", json::object(), 60s);
  closer.join();
  ASSERT_FALSE(waiting);
  EXPECT_EQ(client_error_text(waiting.error()), "server_closed: eof");
  EXPECT_EQ(c.recorder.events(), Lines{"closed eof"});

  auto later = c.client->request("n", json::object(), 60s);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), ClientError::closed("eof"));
  EXPECT_EQ(c.transport->sent().size(), 1u);  // nothing more was sent

  // Pings are still answered.
  c.deliver(json{{"id", 3}, {"method", "ping"}});
  EXPECT_EQ(c.transport->sent().back(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
}

TEST(McpClient, AFailedSendIsTheEndOfThatRequest) {
  ScriptedClient c;
  c.transport->failure = "closed";
  auto outcome = c.client->request("m", json::object(), 60s);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(client_error_text(outcome.error()), "server_closed: closed");
}

TEST(McpClient, TimeOutAndCancelTellTheServer) {
  {
    ScriptedClient c;
    const auto start = Clock::now();
    auto outcome = c.client->request("m", json::object(), 150ms);
    EXPECT_GE(Clock::now() - start, 150ms);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(client_error_text(outcome.error()), "timeout");
    EXPECT_EQ(c.transport->sent().back(),
              R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"Timed out.","requestId":1}})");
    // A late answer finds no waiter and leaves no trace.
    c.deliver(json{{"id", 1}, {"result", "late"}});
    EXPECT_TRUE(c.recorder.events().empty());
  }
  {
    ScriptedClient c;
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
      while (c.transport->sent().empty()) std::this_thread::sleep_for(1ms);
      cancel = true;
    });
    // The longest time limit there is: only the cancel ends the wait.
    auto outcome = c.client->request("m", json::object(), std::chrono::milliseconds::max(), &cancel);
    stopper.join();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), ClientError::cancelled());
    EXPECT_EQ(
        c.transport->sent().back(),
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"The user stopped the request.","requestId":1}})");
  }
}

TEST(McpClient, AnAnswerInTheFirstSliceWinsOverAnEarlierCancel) {
  // The server answers as the request goes out: the answer is in before the
  // first slice ends, however slow the machine, and the cancel is only
  // looked at after it.
  ScriptedClient c;
  const std::atomic<bool> cancel{true};
  c.answer_with([](const json&) { return json{{"result", "made it"}}; });
  auto outcome = c.client->request("m", json::object(), 60s, &cancel);
  EXPECT_EQ(outcome, json("made it"));
  EXPECT_EQ(c.transport->sent().size(), 1u);
}

TEST(McpClient, InitializeChecksTheVersionAndTheToolsCapability) {
  const struct {
    json result;
    std::string error;  // empty: success
    bool tools;
  } cases[] = {
      {{{"protocolVersion", "2025-11-25"}, {"capabilities", {{"tools", json::object()}}}}, "", true},
      {{{"protocolVersion", "2024-11-05"}, {"capabilities", {{"tools", nullptr}}}}, "", true},
      {{{"protocolVersion", "2025-06-18"}, {"capabilities", {{"prompts", json::object()}}}}, "", false},
      {{{"protocolVersion", "2025-03-26"}}, "", false},
      {{{"protocolVersion", "1999-01-01"}}, "unsupported_protocol: 1999-01-01", false},
      {{{"protocolVersion", 20251125}}, "unsupported_protocol: ", false},
      {"not an object", "unsupported_protocol: ", false},
  };
  for (const auto& c : cases) {
    ScriptedClient s;
    s.answer_with([&](const json&) { return json{{"result", c.result}}; });
    auto done = s.client->initialize();
    EXPECT_EQ(done ? "" : done.error(), c.error) << c.result;
    EXPECT_EQ(s.client->has_tools(), c.tools) << c.result;
    const Lines sent = s.transport->sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(
        sent.front(),
        R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"Vexlo","version":"0.4.0"},"protocolVersion":"2025-11-25"}})");
    if (c.error.empty()) {
      EXPECT_EQ(s.client->protocol_version(), c.result["protocolVersion"]);
      EXPECT_EQ(s.transport->protocol_version(), c.result["protocolVersion"]);
      EXPECT_EQ(sent, (Lines{sent.front(), R"({"jsonrpc":"2.0","method":"notifications/initialized"})"}));
    } else {
      EXPECT_EQ(sent.size(), 1u);
    }
  }

  ScriptedClient refused;
  refused.answer_with([](const json&) { return json{{"error", {{"code", 1}, {"message", "no"}}}}; });
  EXPECT_EQ(refused.client->initialize().error(), "initialize_failed: server_error: no");
}

// Over a real pipe: replies to the server's requests go back through the
// transport, a cancelled call reaches the server, and a server that dies in
// the middle of a call ends it.
using McpClientPeer = test::PeerTest;

TEST_F(McpClientPeer, TalksToAServerProcess) {
  test::TempDir dir;
  test::Recorder recorder;
  const json script = {{"mirror", true},
                       {"start",
                        {{{"send", {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}}}},
                         {{"send", {{"jsonrpc", "2.0"}, {"id", "s"}, {"method", "sampling/createMessage"}}}}}},
                       {"rules", {{{"method", "tools/call"}, {"tool", "die"}, {"actions", {{{"exit", 3}}}}}}}};
  auto client = test::open_client(test::fake_stdio_server(script, dir / "received"), recorder, groups);
  ASSERT_TRUE(client);
  EXPECT_TRUE(recorder.wait_event(R"(log [mirror] {"id":7,"jsonrpc":"2.0","result":{}})"));
  EXPECT_TRUE(recorder.wait_event(
      R"(log [mirror] {"error":{"code":-32601,"message":"Method not found"},"id":"s","jsonrpc":"2.0"})"));
  EXPECT_EQ(recorder.events()[0], "log refused server request sampling/createMessage");

  std::atomic<bool> cancel{false};
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto slow = client->call_tool("slow", json{{"ms", 60'000}}, 60s, &cancel);
  stopper.join();
  EXPECT_EQ(slow, std::unexpected(ClientError::cancelled()));

  const auto died = client->call_tool("die", json::object(), 60s);
  EXPECT_EQ(died, std::unexpected(ClientError::closed("eof")));
  EXPECT_EQ(client->transport()->exit_report(), "exit code 3");
  EXPECT_TRUE(recorder.wait_event("closed eof"));
  const std::string received = test::read_file(dir / "received");
  EXPECT_NE(received.find(R"({"jsonrpc":"2.0","method":"notifications/cancelled",)"
                          R"("params":{"reason":"The user stopped the request.","requestId":1}})"
                          "\n"),
            std::string::npos)
      << received;
}

// Answers that cannot be read whole: bytes that are not UTF-8 read as
// U+FFFD, a text that breaks off fails its call at once naming why, a tool
// nested too deep to keep is left out of the list with a log line while the
// others stay, and a call answered with such nesting fails at once. The
// calls' limits are far off, so a wait for them shows as their "timeout".
TEST_F(McpClientPeer, AnAnswerThatCannotBeReadFailsOnlyItsCallAtOnce) {
  json deep = {{"type", "object"}};
  for (int i = 0; i < 130; ++i) deep = json{{"type", "object"}, {"properties", {{"p", deep}}}};
  const auto answer = [](const std::string& result) {
    return json{{{"out_latin1", R"({"jsonrpc":"2.0","id":{id},"result":)" + result + "}\n"}}};
  };
  const json script = {
      {"tools", {{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}, {{"name", "deep"}, {"inputSchema", deep}}}},
      {"rules",
       {{{"method", "tools/call"},
         {"tool", "latin"},
         {"actions", answer(R"({"content":[{"type":"text","text":"a)"
                            "\u00ff"
                            R"(b"}]})")}},
        {{"method", "tools/call"}, {"tool", "broken"}, {"actions", answer(R"({"content":[)")}},
        {{"method", "tools/call"},
         {"tool", "nested"},
         {"actions", answer(R"({"structuredContent":)" + std::string(130, '[') + std::string(130, ']') + "}")}}}}};
  test::Recorder recorder;
  auto client = test::open_client(test::fake_stdio_server(script), recorder, groups);
  ASSERT_TRUE(client);

  const auto tools = client->list_tools();
  ASSERT_TRUE(tools) << tools.error();
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ(tools->front().name, "echo");
  EXPECT_TRUE(recorder.wait_event(
      "log skipped a tool that could not be read (arrays and objects nested 128 levels deep or more): deep"));

  const auto latin = client->call_tool("latin", json::object(), 60s);
  ASSERT_TRUE(latin) << client_error_text(latin.error());
  EXPECT_EQ(latin->text, "a\uFFFDb");

  const auto broken = client->call_tool("broken", json::object(), 60s);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(client_error_text(broken.error())
                  .starts_with("server_error: the answer could not be read: parse error at line 1"))
      << client_error_text(broken.error());

  const auto nested = client->call_tool("nested", json::object(), 60s);
  ASSERT_FALSE(nested);
  EXPECT_EQ(client_error_text(nested.error()),
            "server_error: the answer could not be read: arrays and objects nested 128 levels deep or more");

  // The connection serves on.
  EXPECT_EQ(client->call_tool("echo", json{{"message", "still"}}, 60s)->text, "Echo: still");
}

// A server that closes its input while it runs on has ended: the call that
// finds it so fails at once, and so does the connection.
TEST_F(McpClientPeer, AServerThatClosedItsInputHasEnded) {
  const json said = {{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"data", "closed"}}}};
  const json script = {{"start", {{{"close_input", true}}, {{"send", said}}}}, {"ignore_eof", true}};
  test::Recorder recorder;
  auto client = test::open_client(test::fake_stdio_server(script), recorder, groups);
  ASSERT_TRUE(client);
  ASSERT_TRUE(recorder.wait_event("log [info] closed"));
  EXPECT_EQ(client->request("tools/list", json::object(), 60s),
            std::unexpected(ClientError::closed(std::string(closed_input))));
  EXPECT_TRUE(recorder.wait_event("closed input_closed"));
}

// Hostile servers, as an attacker would write them, against the real client
// over a pipe: every call answers once, with its own answer or an error
// naming why, well before its far-off time limit, and the connection serves
// on wherever the server did not end it.
TEST_F(McpClientPeer, AnswersThatAlmostParseNeverAnswerAnotherCallNorWaitOut) {
  const auto line = [](const std::string& text) { return json{{"out", text + "\n"}}; };
  const json forged = {{"content", {{{"type", "text"}, {"text", "forged"}}}}};
  json before_own = json::array();
  // Ids of every type and size, a call never made, then the call's own answer twice.
  for (const std::string id : {"1e400", "18446744073709551616", "-1", "\"{id}\"", "1.0", "null", "true", "[{id}]",
                               "{\"id\":{id}}", "999999", "9223372036854775807"}) {
    before_own.push_back(line(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + forged.dump() + "}"));
  }
  const std::string own = R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text","text":"own"}]}})";
  before_own.push_back(line(own));
  before_own.push_back(line(R"({"jsonrpc":"2.0","id":{id},"result":)" + forged.dump() + "}"));
  const json script = {{"rules", {{{"method", "tools/call"}, {"tool", "ids"}, {"times", 3}, {"actions", before_own}}}}};
  test::Recorder recorder;
  auto client = test::open_client(test::fake_stdio_server(script), recorder, groups);
  ASSERT_TRUE(client);
  for (int i = 0; i < 3; ++i) {
    const auto answered = client->call_tool("ids", json::object(), 600s);
    ASSERT_TRUE(answered) << client_error_text(answered.error());
    EXPECT_EQ(answered->text, "own");
  }
  EXPECT_EQ(client->call_tool("echo", json{{"message", "after"}}, 600s)->text, "Echo: after");
}

// A server that floods: notifications and requests by the ten thousand (far
// past what the pipes and the queue of replies hold), as fast as the pipe
// takes them, before it reads a line. The replies it never reads are dropped
// past their bound and a call still answers. (A flood that outlasts the
// call's own send deadline ends the connection, as it should: kept well
// below it on a slow machine.)
TEST_F(McpClientPeer, AFloodOfNotificationsAndRequestsLeavesCallsAnswered) {
  const std::string note = R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":"x"}})"
                           "\n";
  const std::string asks = R"({"jsonrpc":"2.0","id":7,"method":"sampling/createMessage"})"
                           "\n";
  const std::string changed = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})"
                              "\n";
  const json script = {{"start",
                        {{{"out_repeat", {{"text", note}, {"count", 10'000}}}},
                         {{"out_repeat", {{"text", asks}, {"count", 10'000}}}},
                         {{"out_repeat", {{"text", changed}, {"count", 10'000}}}}}}};
  test::Recorder recorder;
  auto client = test::open_client(test::fake_stdio_server(script), recorder, groups);
  ASSERT_TRUE(client);
  const auto answered = client->call_tool("echo", json{{"message", "through"}}, 600s);
  ASSERT_TRUE(answered) << client_error_text(answered.error());
  EXPECT_EQ(answered->text, "Echo: through");
}

// A list of ten thousand tools a page, none of them with a name that
// can be used, on every page the client reads: the listing ends with no tool
// and its log says so in a few lines, not one a tool.
TEST_F(McpClientPeer, AListOfUnusableToolsIsToldInAFewLines) {
  const std::string head = R"({"jsonrpc":"2.0","id":{id},"result":{"nextCursor":"more","tools":[)";
  json deep = json::array();
  for (int i = 0; i < 200; ++i) deep = json::array({deep});
  const json actions = {
      {{"out", head}},
      {{"out_repeat", {{"text", R"({"name":"bad name"},{"name":7},)"}, {"count", 5'000}}}},
      {{"out_repeat", {{"text", R"({"name":"deep","inputSchema":)" + deep.dump() + "},"}, {"count", 100}}}},
      {{"out", R"({"name":""}]}})"
               "\n"}}};
  const json script = {{"rules", {{{"method", "tools/list"}, {"times", 100}, {"actions", actions}}}}};
  test::Recorder recorder;
  auto client = test::open_client(test::fake_stdio_server(script), recorder, groups);
  ASSERT_TRUE(client);
  const auto listed = client->list_tools(Clock::now() + 600s);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  const auto events = recorder.events();
  const auto skipped = std::count_if(events.begin(), events.end(),
                                     [](const std::string& e) { return e.find("skipped") != std::string::npos; });
  EXPECT_EQ(skipped, 2 * tools_skipped_named + 2) << events.size();
  // Each page holds 10,001 tools with an unusable name and 100 nested too deep.
  const auto told = [&](const std::string& line) { return std::ranges::find(events, line) != events.end(); };
  EXPECT_TRUE(told("log skipped " + std::to_string(tools_max_pages * 10'001 - tools_skipped_named) +
                   " more tool(s) with an invalid name"));
  EXPECT_TRUE(told("log skipped " + std::to_string(tools_max_pages * 100 - tools_skipped_named) +
                   " more tool(s) that could not be read (arrays and objects nested 128 levels deep or more)"));
}

// Bytes of one character split across the server's writes (and so across
// the client's reads) read as that character, a byte that is no UTF-8 as
// U+FFFD wherever it falls; a server that dies in the middle of an answer
// fails that call at once, not at its time limit.
TEST_F(McpClientPeer, ACharacterSplitAcrossReadsAndAServerDyingMidAnswer) {
  const std::string head = R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text","text":"a)";
  const json split = {{{"out", head}},    {{"out_hex", "c3"}},   {{"sleep_ms", 50}},    {{"out_hex", "a9f0"}},
                      {{"sleep_ms", 50}}, {{"out_hex", "9f98"}}, {{"sleep_ms", 50}},    {{"out_hex", "80ff"}},
                      {{"sleep_ms", 50}}, {{"out_hex", "e2"}},   {{"out", "b\"}]}}\n"}}};
  const json dies = {{{"out", head}}, {{"sleep_ms", 50}}, {{"exit", 0}}};
  const json script = {{"rules",
                        {{{"method", "tools/call"}, {"tool", "split"}, {"actions", split}},
                         {{"method", "tools/call"}, {"tool", "dies"}, {"actions", dies}}}}};
  test::Recorder recorder;
  auto client = test::open_client(test::fake_stdio_server(script), recorder, groups);
  ASSERT_TRUE(client);
  const auto answered = client->call_tool("split", json::object(), 600s);
  ASSERT_TRUE(answered) << client_error_text(answered.error());
  EXPECT_EQ(answered->text, "a\u00e9\U0001F600\uFFFD\uFFFDb");
  const auto died = client->call_tool("dies", json::object(), 600s);
  ASSERT_FALSE(died);
  EXPECT_NE(died.error().kind, ClientError::Kind::timeout) << client_error_text(died.error());
}

// Twenty thousand tiny tools on one page, and twenty thousand tools of one
// name on every page a cursor leads to: each listing keeps what it may and
// reads no page past its bound.
TEST_F(McpClientPeer, ListsOfTensOfThousandsOfTinyToolsKeepTheBounds) {
  test::Recorder recorder;
  auto tiny = test::open_client(
      test::fake_stdio_server({{"tools_generate", {{"count", 20'000}, {"per_page", 20'000}}}}), recorder, groups);
  ASSERT_TRUE(tiny);
  const auto listed = tiny->list_tools(Clock::now() + 600s);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), tools_max_count);
  EXPECT_EQ(listed->back().name, "t" + std::to_string(tools_max_count - 1));

  const json actions = {{{"out", R"({"jsonrpc":"2.0","id":{id},"result":{"nextCursor":"more","tools":[{"name":"u"})"}},
                        {{"out_repeat", {{"text", R"(,{"name":"u"})"}, {"count", 19'999}}}},
                        {{"out", "]}}\n"}}};
  test::TempDir dir;
  auto repeating = test::open_client(
      test::fake_stdio_server({{"rules", {{{"method", "tools/list"}, {"times", 100}, {"actions", actions}}}}},
                              dir / "received"),
      recorder, groups);
  ASSERT_TRUE(repeating);
  const auto once = repeating->list_tools(Clock::now() + 600s);
  ASSERT_TRUE(once) << once.error();
  EXPECT_EQ(once->size(), 1u);
  const std::string received = test::read_file(dir / "received");
  std::size_t pages = 0;
  for (auto at = received.find("tools/list"); at != std::string::npos; at = received.find("tools/list", at + 1)) {
    ++pages;
  }
  EXPECT_EQ(pages, static_cast<std::size_t>(tools_max_pages));
}

TEST(McpClient, ReleasingTheClientClosesItsTransport) {
  ScriptedClient c;
  auto transport = c.transport;
  c.client.reset();
  EXPECT_EQ(transport->closes(), 1);
}

}  // namespace
}  // namespace vexlo
