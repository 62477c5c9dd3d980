#include "mcp/transport/http_transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "api/http_client.h"
#include "mcp/transport/launch.h"
#include "support/fake_service.h"
#include "support/mcp_fixture.h"
#include "support/mcp_peers.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Headers = std::vector<std::pair<std::string, std::string>>;
using test::Recorder;

const json request_5 = {{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/call"}, {"params", json::object()}};
const json notification = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
const std::string answer_5 = R"(message {"id":5,"jsonrpc":"2.0","result":{}})";
const std::string answer_data = R"(data: {"jsonrpc":"2.0","id":{{id}},"result":{}})";

std::string local_error(std::int64_t code, const std::string& message) {
  return "message " + dump_json(jsonrpc_error_reply(5, code, message));
}

class HttpTransportTest : public test::PeerTest {
 protected:
  void TearDown() override {
    transport.reset();
    PeerTest::TearDown();
  }

  // A transport to the fake server (or `url`), recording into a fresh recorder.
  void open(Headers headers = {}, std::chrono::milliseconds total_limit = 30s, std::string url = {}) {
    transport.reset();
    recorder = Recorder();
    auto client = HttpClient::create({std::string(mcp_user_agent), http_connect_timeout});
    ASSERT_TRUE(client);
    transport = std::make_shared<HttpTransport>(url.empty() ? server.origin() + "/mcp" : url, std::move(headers),
                                                std::move(*client), total_limit, recorder.inbound_handler(),
                                                recorder.log_sink());
  }

  // Sends `message` and waits until its exchange is over (its thread gone).
  void exchange(const json& message) {
    ASSERT_TRUE(transport->send(message));
    settle();
  }
  void settle() { ASSERT_TRUE(test::wait_thread_count(threads_at_start + 1)); }  // the client's network thread stays

  // The requests the server saw, as "METHOD name: value, …" for the given names.
  Lines seen(const std::vector<std::string>& names) {
    Lines out;
    for (const auto& request : server.requests()) {
      std::string line = request["method"];
      for (const auto& pair : request["header_list"]) {
        const std::string name = pair[0];
        for (const auto& wanted : names) {
          if (std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(),
                         [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            line += " " + name + ": " + pair[1].get<std::string>() + ",";
          }
        }
      }
      out.push_back(line);
    }
    return out;
  }

  test::FakeService server{test::FakeService::Fixture{"fake_mcp_http.py", {}}};
  Recorder recorder;
  std::shared_ptr<HttpTransport> transport;
};

TEST_F(HttpTransportTest, HandsOverWhatEachResponseHolds) {
  const std::string eight_mib(http_max_response_bytes, '\0');
  const struct {
    std::string label;
    json script;
    json message;
    Lines inbound;
    Lines log;
  } cases[] = {
      {"a JSON body",
       {{"body", {{"jsonrpc", "2.0"}, {"id", "{{id}}"}, {"result", json::object()}}}},
       request_5,
       {answer_5},
       {}},
      {"a JSON array of two",
       {{"body", json::array({{{"jsonrpc", "2.0"}, {"method", "n"}}, {{"jsonrpc", "2.0"}, {"id", 6}}})}},
       request_5,
       {R"(message {"jsonrpc":"2.0","method":"n"})", R"(message {"id":6,"jsonrpc":"2.0"})"},
       {}},
      {"202 to a notification", {{"status", 202}}, notification, {}, {}},
      {"an empty body", {{"body_hex", ""}, {"headers", {{"content-type", "application/json"}}}}, request_5, {}, {}},
      {"an event stream in capitals that stays open after its answer",
       {{"headers", {{"content-type", "TEXT/EVENT-STREAM; charset=utf-8"}}},
        {"parts",
         {"event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n",
          answer_data + "\n\n",
          {{"sleep_ms", 60'000}}}}},
       request_5,
       {R"(message {"jsonrpc":"2.0","method":"notifications/progress"})", answer_5},
       {}},
      {"an event split inside a character, after dropped events",
       {{"parts",
         {"event: ping\r\ndata: x\r\n\r\ndata:\r\n\r\ndata: {\"jsonrpc\":\"2.0\",\r\ndata: "
          "\"id\":{{id}},\"result\":\"d",
          {{"hex", "c3"}},
          {{"sleep_ms", 50}},
          {{"hex", "bc"}},
          "nya\"}\r\n\r\n"}}},
       request_5,
       {"message {\"id\":5,\"jsonrpc\":\"2.0\",\"result\":\"d\u00fcnya\"}"},
       {}},
      {"401 to a request",
       {{"status", 401}},
       request_5,
       {local_error(-32001, "unauthorized: HTTP 401")},
       {"[http] HTTP 401"}},
      {"403 to a notification", {{"status", 403}}, notification, {}, {"[http] HTTP 403"}},
      {"a redirect",
       {{"status", 302}, {"headers", {{"location", "/elsewhere"}}}},
       request_5,
       {local_error(-32001, "http_error: HTTP 302")},
       {"[http] HTTP 302"}},
      {"404 without a session",
       {{"status", 404}},
       request_5,
       {local_error(-32001, "http_error: HTTP 404")},
       {"[http] HTTP 404"}},
      // The request it answers fails at once, naming why.
      {"a body that is not JSON",
       {{"body_hex", "68656c6c6f0a"}},
       request_5,
       {R"(message {"error":{"code":-32700,"message":"the answer could not be read: parse error at line 1, column 1: )"
        R"(syntax error while parsing value - invalid literal; last read: 'h'"},"id":5,"jsonrpc":"2.0"})"},
       {"[http] unreadable message ignored: hello"}},
      {"a JSON body that breaks off",
       {{"headers", {{"content-type", "application/json"}}}, {"parts", {"{\"jsonrpc\":", {{"reset", true}}}}},
       request_5,
       {local_error(-32000, "network: response interrupted")},
       {}},
      {"a stream that ends before its answer, without an event id",
       {{"parts", {"data: {\"jsonrpc\":\"2.0\",\"method\":\"n\"}\n\n"}}},
       request_5,
       {R"(message {"jsonrpc":"2.0","method":"n"})", local_error(-32000, "network: response interrupted")},
       {}},
      {"a body of exactly 8 MiB",
       {{"pad_to", http_max_response_bytes}, {"body", {{"jsonrpc", "2.0"}, {"method", "{{pad}}"}}}},
       request_5,
       {"message {\"jsonrpc\":\"2.0\",\"method\":\"" +
        std::string(http_max_response_bytes - dump_json(json{{"jsonrpc", "2.0"}, {"method", ""}}).size(), 'x') + "\"}"},
       {}},
      {"a body of 8 MiB and a byte",
       {{"pad_to", http_max_response_bytes + 1}, {"body", {{"jsonrpc", "2.0"}, {"method", "{{pad}}"}}}},
       request_5,
       {"closed message_too_large"},
       {}},
      {"an event stream of 8 MiB and a byte",
       {{"parts", {{{"repeat", ": comment\n"}, {"count", http_max_response_bytes / 10}}, "data: more\n\n"}}},
       request_5,
       {"closed message_too_large"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.reset();
    server.script(c.script);
    open();
    ASSERT_TRUE(transport->send(c.message));
    // What the exchange hands over, then its end: on two loaded cores the
    // count of threads alone read as ended before the request went out.
    test::eventually(
        [&] { return recorder.inbound() == c.inbound && recorder.log() == c.log && !server.requests().empty(); });
    settle();
    EXPECT_EQ(recorder.inbound(), c.inbound);
    EXPECT_EQ(recorder.log(), c.log);
    EXPECT_EQ(server.requests().size(), 1u);  // no second request, not even after a redirect
  }
}

TEST_F(HttpTransportTest, ResumesAStreamThatEndsAfterAnEventId) {
  server.script(json::array(
      {{{"method", "POST"},
        {"parts", {"id: ev-1\nretry: 100\ndata:\n\n", "data: {\"jsonrpc\":\"2.0\",\"method\":\"n\"}\n\n"}}},
       {{"method", "GET"}, {"parts", {"id: ev-3\ndata: {\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{}}\n\n"}}}}));
  open({{"X-Key", "k"}});
  transport->set_protocol_version("2025-11-25");
  exchange(request_5);
  EXPECT_EQ(recorder.inbound(), (Lines{R"(message {"jsonrpc":"2.0","method":"n"})", answer_5}));
  EXPECT_EQ(seen({"accept", "last-event-id", "x-key", "mcp-protocol-version"}),
            (Lines{"POST Accept: application/json, text/event-stream, X-Key: k, MCP-Protocol-Version: 2025-11-25,",
                   "GET Accept: text/event-stream, Last-Event-ID: ev-1, X-Key: k, MCP-Protocol-Version: 2025-11-25,"}));

  // A resumption the server refuses ends the request at once.
  server.reset();
  server.script(json::array(
      {{{"method", "POST"}, {"parts", {"id: 1\nretry: 100\ndata:\n\n"}}}, {{"method", "GET"}, {"status", 405}}}));
  open();
  exchange(request_5);
  EXPECT_EQ(recorder.inbound(), Lines{local_error(-32000, "network: response interrupted")});
  EXPECT_EQ(recorder.log(), Lines{"[http] HTTP 405"});
}

TEST_F(HttpTransportTest, KeepsTheSessionAndEndsItOnce) {
  open({{"X-Key", "k"}, {"X-Empty", ""}});
  transport->close();  // before any session: no request at all
  EXPECT_EQ(transport->send(notification), std::unexpected(std::string("closed")));
  settle();
  EXPECT_EQ(server.requests(), json::array());

  open({{"X-Key", "k"}, {"X-Empty", ""}});
  exchange({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  EXPECT_EQ(transport->session_id(), "session-1");
  transport->set_protocol_version("2025-06-18");
  exchange({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}});
  transport->close();
  transport->close();
  EXPECT_EQ(transport->send(notification), std::unexpected(std::string("closed")));
  settle();
  EXPECT_EQ(seen({"accept", "content-type", "x-key", "x-empty", "mcp-session-id", "mcp-protocol-version"}),
            (Lines{"POST Accept: application/json, text/event-stream, Content-Type: application/json, X-Key: k, "
                   "X-Empty: ,",
                   "POST Accept: application/json, text/event-stream, Content-Type: application/json, X-Key: k, "
                   "X-Empty: , Mcp-Session-Id: session-1, MCP-Protocol-Version: 2025-06-18,",
                   "DELETE Accept: */*, Mcp-Session-Id: session-1, X-Key: k, X-Empty: ,"}));
}

TEST_F(HttpTransportTest, CloseStopsReadingAStreamThatNeverAnswers) {
  server.script({{"parts", {"data: {\"jsonrpc\":\"2.0\",\"method\":\"n\"}\n\n", {{"sleep_ms", 120'000}}}}});
  open({}, 600s);
  ASSERT_TRUE(transport->send(request_5));
  ASSERT_TRUE(recorder.wait_inbound("\"method\":\"n\""));
  transport->close();
  settle();
  EXPECT_EQ(recorder.inbound().size(), 1u);  // neither an answer nor an error
}

TEST_F(HttpTransportTest, AcceptsOnlyPlainSessionIdsAndReportsTheirExpiry) {
  const struct {
    std::string id;
    bool kept;
  } cases[] = {
      {"has space", false}, {std::string(257, 's'), false}, {"\xC3\xA7", false}, {std::string(256, 's'), true}};
  for (const auto& c : cases) {
    server.reset();
    server.script({{"headers", {{"mcp-session-id", c.id}}}, {"status", 202}});
    open();
    exchange(notification);
    EXPECT_EQ(transport->session_id(), c.kept ? std::optional(c.id) : std::nullopt) << c.id;
  }

  // Once there is a session, 404 means it is gone: no error reply, the end.
  server.reset();
  server.script(json::array({{{"headers", {{"mcp-session-id", "s"}}}, {"status", 202}}, {{"status", 404}}}));
  open();
  exchange(notification);
  exchange(request_5);
  EXPECT_EQ(recorder.inbound(), Lines{"closed session_expired"});
  EXPECT_TRUE(recorder.log().empty());
}

TEST_F(HttpTransportTest, NetworkFailuresAnswerTheRequestLocally) {
  const struct {
    std::string label;
    json script;
    Headers headers;
    std::chrono::milliseconds limit;
    std::string url;
    std::string kind;
    std::size_t requests;
  } cases[] = {
      {"a refused connection", nullptr, {}, 30s, "http://127.0.0.1:1/mcp", "could not connect", 0},
      {"no reply head in time", {{"delay_ms", 2'000}, {"status", 202}, {"repeat", 2}}, {}, 300ms, "", "timeout", 2},
      {"a header holding a line break", nullptr, {{"X-Bad", "a\r\nInjected: 1"}}, 30s, "", "network error", 0},
      {"a header holding NUL", nullptr, {{"X-Bad", std::string("a\0b", 3)}}, 30s, "", "network error", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.reset();
    if (!c.script.is_null()) server.script(c.script);
    open(c.headers, c.limit, c.url);
    exchange(request_5);
    exchange(notification);  // only logged
    EXPECT_EQ(recorder.inbound(), Lines{local_error(-32000, "network: " + c.kind)});
    EXPECT_EQ(recorder.log(), (Lines{"[http] " + c.kind, "[http] " + c.kind}));
    EXPECT_EQ(server.requests().size(), c.requests);  // bad headers never go out
  }
}

TEST_F(HttpTransportTest, APingFloodCostsABoundedPoolAndCloseEndsEveryExchange) {
  const std::string ping_event = "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\n";
  const std::string after_event =
      "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\",\"params\":{\"data\":\"after\"}}\n\n";
  // The answer to the first call: 3,000 pings, then an open stream; every
  // reply to a ping is held unanswered.
  server.script(
      json::array({{{"rpc", "tools/call"},
                    {"parts", {{{"repeat", ping_event}, {"count", 3'000}}, after_event, {{"sleep_ms", 600'000}}}}},
                   {{"method", "POST"}, {"rpc", nullptr}, {"delay_ms", 600'000}, {"repeat", 1'000'000}}}));
  const std::size_t descriptors_at_start = test::descriptor_count();
  auto client = test::open_client(HttpLaunchSpec{server.origin() + "/mcp", {}}, recorder, groups, 600s);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->initialize());
  std::optional<std::expected<McpResult, ClientError>> flooded;
  std::jthread caller([&] { flooded = client->call_tool("echo", json{{"message", "flood"}}, 600s); });
  ASSERT_TRUE(recorder.wait_event("log [info] after"));

  // Another call still gets through, beside the open stream and the held replies.
  auto other = client->call_tool("echo", json{{"message", "hi"}}, 60s);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->text, "Echo: hi");
  // The caller, the client's network thread and the workers at most.
  EXPECT_LE(test::thread_count(), threads_at_start + 2 + http_max_posts);
  EXPECT_LE(test::descriptor_count(), descriptors_at_start + 2 * http_max_posts);
  std::size_t replies = 0;
  for (const auto& request : server.requests()) {
    if (request["body"].get<std::string>().find("\"method\"") == std::string::npos) ++replies;
  }
  EXPECT_EQ(replies, http_max_reply_posts);

  // Closing ends the call, the stream and the held replies at once.
  client->close();
  caller.join();
  EXPECT_EQ(flooded, std::unexpected(ClientError::closed("closed")));
  EXPECT_TRUE(test::wait_thread_count(threads_at_start + 1));  // the client's network thread stays
  client.reset();
  EXPECT_TRUE(test::eventually([&] { return test::descriptor_count() <= descriptors_at_start; }));
}

json tool_call(int id, const std::string& tool) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}}}};
}

json cancel_notice(int id) {
  return {{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}};
}

// Every call of the tool "hold" is held open until the client ends it.
const json hold_calls = {{"rpc", "tools/call"}, {"tool", "hold"}, {"hold", true}, {"repeat", 1'000'000}};

TEST_F(HttpTransportTest, APoolOfPostsAtMostIsHeldAndACancelEndsWhatItNames) {
  server.script(hold_calls);
  open({}, 600s);
  const auto held = [&] { return server.control("held"); };
  // Three times what the pool holds: its workers hold the first ones, the
  // rest wait, costing no thread.
  const int sent = 3 * static_cast<int>(http_max_posts);
  for (int id = 1; id <= sent; ++id) ASSERT_TRUE(transport->send(tool_call(id, "hold")));
  ASSERT_TRUE(test::eventually([&] { return held()["holding"].get<std::size_t>() >= http_max_posts; }));
  EXPECT_LE(test::thread_count(), threads_at_start + 1 + http_max_posts);  // the client's network thread too
  EXPECT_EQ(held()["most"], http_max_posts);

  // A cancel of a waiting request drops it, and it needs no notice; a cancel
  // of a held one ends its exchange, and the worker sends the notice before
  // it takes the next waiting request.
  ASSERT_TRUE(transport->send(cancel_notice(sent)));
  ASSERT_TRUE(transport->send(cancel_notice(1)));
  ASSERT_TRUE(test::eventually([&] {
    const json h = held();
    return h["released"] == 1 && h["holding"] == http_max_posts;
  }));
  Lines bodies;
  for (const auto& request : server.requests()) bodies.push_back(request["body"]);
  const std::string next = dump_json(tool_call(static_cast<int>(http_max_posts) + 1, "hold"));
  ASSERT_EQ(bodies.size(), http_max_posts + 2);
  EXPECT_EQ(bodies[http_max_posts], dump_json(cancel_notice(1)));
  EXPECT_EQ(bodies[http_max_posts + 1], next);

  // Once every other call is cancelled too, the workers go free and end
  // without ever sending the call that was dropped while it waited. The
  // waiting calls are cancelled first: a worker freed while one still waits
  // would rightly send it, however soon its cancel follows.
  for (int id = sent - 1; id >= 2; --id) ASSERT_TRUE(transport->send(cancel_notice(id)));
  EXPECT_TRUE(test::eventually([&] {
    const json h = held();
    return h["holding"] == 0 && h["released"] == http_max_posts + 1;
  })) << held().dump();
  settle();
  std::size_t calls = 0;
  for (const auto& request : server.requests()) {
    const std::string body = request["body"];
    EXPECT_NE(body, dump_json(tool_call(sent, "hold")));
    if (body.find("tools/call") != std::string::npos) ++calls;
  }
  EXPECT_EQ(calls, http_max_posts + 1);
}

TEST_F(HttpTransportTest, CancelledCallsFreeTheirWorkersForTheServersOtherTools) {
  // The server holds the held calls' notices too, never answering them.
  server.script(json::array({hold_calls, {{"rpc", "notifications/cancelled"}, {"hold", true}, {"repeat", 1'000'000}}}));
  auto client = test::open_client(HttpLaunchSpec{server.origin() + "/mcp", {}}, recorder, groups, 600s);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->initialize());
  // As many held calls as the pool has workers, all cancelled.
  std::vector<std::atomic<bool>> cancels(http_max_posts);
  std::vector<std::optional<std::expected<McpResult, ClientError>>> results(http_max_posts);
  std::chrono::steady_clock::time_point cancelled_at;
  {
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < http_max_posts; ++i) {
      callers.emplace_back([&, i] { results[i] = client->call_tool("hold", json::object(), 600s, &cancels[i]); });
    }
    EXPECT_TRUE(test::eventually([&] { return server.control("held")["holding"] == http_max_posts; }));
    cancelled_at = std::chrono::steady_clock::now();
    for (auto& cancel : cancels) cancel = true;
  }
  for (const auto& result : results) EXPECT_EQ(result, std::unexpected(ClientError::cancelled()));

  // Each held exchange ends and the server hears of each cancel...
  const auto notices = [&] {
    std::size_t n = 0;
    for (const auto& request : server.requests()) {
      if (request["body"].get<std::string>().find("notifications/cancelled") != std::string::npos) ++n;
    }
    return n;
  };
  EXPECT_TRUE(test::eventually([&] { return notices() == http_max_posts; }));
  // ... and the same server's instant tool answers once the unanswered
  // notices reach their own time limit, not after the calls' one.
  const auto echo = client->call_tool("echo", json{{"message", "hi"}}, 30s);
  ASSERT_TRUE(echo) << client_error_text(echo.error());
  EXPECT_EQ(echo->text, "Echo: hi");
  EXPECT_GE(std::chrono::steady_clock::now() - cancelled_at, http_cancel_notice_timeout);
  EXPECT_TRUE(test::eventually([&] { return server.control("held")["released"] == 2 * http_max_posts; }));
}

// A JSON body that cannot be read fails the call it answers at once, naming
// why; bytes that are not UTF-8 in one read as U+FFFD.
TEST_F(HttpTransportTest, ABodyThatCannotBeReadFailsItsCallAtOnce) {
  const json as_json = {{"content-type", "application/json"}};
  server.script(json::array(
      {{{"rpc", "tools/call"}, {"tool", "broken"}, {"headers", as_json}, {"body", R"({"jsonrpc":"2.0","result":)"}},
       {{"rpc", "tools/call"},
        {"tool", "latin"},
        {"headers", as_json},
        // {"id":3,"jsonrpc":"2.0","result":{"content":[{"type":"text","text":"a<FF>b"}]}}
        {"body_hex",
         "7b226964223a332c226a736f6e727063223a22322e30222c22726573756c74223a7b22636f6e74656e74223a5b7b2274"
         "797065223a2274657874222c2274657874223a2261ff62227d5d7d7d"}}}));
  auto client = test::open_client(HttpLaunchSpec{server.origin() + "/mcp", {}}, recorder, groups, 600s);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->initialize());
  const auto broken = client->call_tool("broken", json::object(), 60s);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(client_error_text(broken.error())
                  .starts_with("server_error: the answer could not be read: parse error at line 1"))
      << client_error_text(broken.error());
  const auto latin = client->call_tool("latin", json::object(), 60s);
  ASSERT_TRUE(latin) << client_error_text(latin.error());
  EXPECT_EQ(latin->text, "a\uFFFDb");
}

TEST(SameRequestId, ComparesKindAndValue) {
  EXPECT_TRUE(same_request_id(json(5), json::parse("5")));
  EXPECT_TRUE(same_request_id(json(-5), json::parse("-5")));
  EXPECT_TRUE(same_request_id(json("a"), json::parse("\"a\"")));
  EXPECT_FALSE(same_request_id(json(1), json::parse("1.0")));
  EXPECT_FALSE(same_request_id(json(1), json::parse("\"1\"")));
  EXPECT_FALSE(same_request_id(json(-1), json::parse("18446744073709551615")));
  EXPECT_FALSE(same_request_id(json(nullptr), json(0)));
}

}  // namespace
}  // namespace vexlo
