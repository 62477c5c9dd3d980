// api_stream and api_abort against the fake service: message order, UTF-8
// split points, aborts, error statuses, resets and stalls.
#include <gtest/gtest.h>

#include "api/token_store.h"
#include "proxy_app.h"

namespace vexlo::test {
namespace {

using Messages = std::vector<json>;

// Builders for the expected channel messages of a stream.
json open_event() { return {{"kind", "open"}, {"status", 200}}; }
json end_event(bool aborted) { return {{"kind", "end"}, {"aborted", aborted}}; }
json http_error(int status, json body) { return {{"kind", "httpError"}, {"status", status}, {"body", std::move(body)}}; }
json net_error(const char* message) { return {{"kind", "netError"}, {"message", message}}; }

// Every chunk delivered must carry at least one character.
void expect_no_empty_chunks(const Messages& messages) {
  for (const auto& m : messages) {
    if (m["kind"] == "chunk") {
      EXPECT_FALSE(m["text"].get<std::string>().empty());
    }
  }
}

// The fixture signs in once, so streams carry a token. script() fills in /api/chat as the path
// when a reply names none, which is the path most streams below request.
class Stream : public ::testing::Test {
 protected:
  Stream() { p.sign_in(); }
  void script(json reply) {
    if (!reply.contains("path")) reply["path"] = "/api/chat";
    p.service.script(reply);
  }
  ProxyApp p;
};

TEST_F(Stream, NormalReplyInOrder) {
  // The body contains a non-ASCII character, to check it is forwarded byte for byte.
  const Messages m = p.stream("s1", "/api/agent", R"({"messages":[],"tools":[],"context":"ş"})");
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m.front(), open_event());
  EXPECT_EQ(m.back(), end_event(false));
  // kinds() folds chunks together, so this says exactly one open, then chunks, then exactly one
  // end.
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"open", "chunk", "end"}));
  // Chunks carry the raw event-stream bytes; the proxy does not parse the events.
  EXPECT_EQ(chunk_text(m),
            "event: reasoning\ndata: {\"text\": \"Thinking.\"}\n\n"
            "event: delta\ndata: {\"text\": \"Merhaba, \"}\n\n"
            "event: delta\ndata: {\"text\": \"dünya.\"}\n\n"
            "event: usage\ndata: {\"credits\": 1}\n\n"
            "event: done\ndata: {\"finishReason\": \"stop\"}\n\n");
  expect_no_empty_chunks(m);
  // The request: the body unchanged, with the stream headers.
  const json req = p.service.requests().back();
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], "/api/agent");
  EXPECT_EQ(req["body"], R"({"messages":[],"tools":[],"context":"ş"})");
  // The token is the one the fake service issued at sign-in.
  EXPECT_EQ(req["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(req["headers"]["content-type"], "application/json");
  EXPECT_EQ(req["headers"]["accept"], "text/event-stream");
  // The stream is no longer counted once its reply arrives.
  EXPECT_EQ(p.api().open_streams(), 0u);
}

TEST_F(Stream, Utf8SplitPointsAndLineEnds) {
  // "ü" (c3 bc) and "€" (e2 82 ac) and "😀" (f0 9f 98 80) cut between pieces;
  // a CR and its LF in different pieces.
  script({{"parts",
           {{{"hex", "64c3"}}, {{"sleep_ms", 150}}, {{"hex", "bc0d"}}, {{"sleep_ms", 150}}, {{"hex", "0ae2"}},
            {{"sleep_ms", 150}}, {{"hex", "82"}}, {{"sleep_ms", 150}}, {{"hex", "acf09f"}}, {{"sleep_ms", 150}},
            {{"hex", "9880"}}}}});
  // The sleeps make each piece arrive in its own read, so the proxy must hold a partial character
  // until the rest comes. The text is exact, with no U+FFFD.
  Messages m = p.stream("s2", "/api/chat");
  EXPECT_EQ(chunk_text(m), "dü\r\n€😀");
  expect_no_empty_chunks(m);
  for (const auto& msg : m) {
    if (msg["kind"] == "chunk") {
      EXPECT_EQ(msg["text"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    }
  }
  EXPECT_EQ(m.back(), end_event(false));

  // A piece that is only the start of a character gives no chunk by itself.
  script({{"parts", {{{"hex", "c3"}}, {{"sleep_ms", 300}}, {{"hex", "a7"}}}}});
  m = p.stream("s3", "/api/chat");
  // The lone lead byte is held until its continuation arrives 300 ms later, giving exactly one
  // chunk.
  EXPECT_EQ(m, (Messages{open_event(), {{"kind", "chunk"}, {"text", "ç"}}, end_event(false)}));

  // The body ends inside a character: one U+FFFD before the end.
  script({{"parts", {{{"hex", "6162e282"}}}}});
  m = p.stream("s4", "/api/chat");
  // At the end of the body, the held incomplete sequence becomes a single U+FFFD.
  EXPECT_EQ(chunk_text(m), "ab\xEF\xBF\xBD");
  EXPECT_EQ(m.back(), end_event(false));

  // Invalid bytes become U+FFFD; a reply without chunked coding works too.
  script({{"chunked", false}, {"parts", {{{"hex", "41ff42"}}}}});
  m = p.stream("s5", "/api/chat");
  // The literal is split because a hex escape takes every following hex digit, and "B" is one.
  EXPECT_EQ(chunk_text(m), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(m.back(), end_event(false));
}

TEST_F(Stream, RefusalsBeforeSending) {
  const std::size_t before = p.service.requests().size();
  // Too large first (path not looked at), then the path, then the token.
  const std::string over(3'000'001, 'x');
  EXPECT_EQ(p.stream("r1", "/api/nope", over),
            (Messages{http_error(413, {{"error", {{"code", "request_too_large"}}}})}));
  EXPECT_EQ(p.stream("r2", "/api/plans"), (Messages{http_error(400, {{"error", {{"code", "path_not_allowed"}}}})}));
  ASSERT_EQ(p.ok("auth_logout"), false);
  EXPECT_EQ(p.stream("r3", "/api/chat"), (Messages{http_error(401, {{"error", {{"code", "unauthorized"}}}})}));
  // None of the three refusals reach the service; only the logout request was counted.
  EXPECT_EQ(p.service.requests().size(), before + 1);  // the logout only
  EXPECT_EQ(p.api().open_streams(), 0u);
}

TEST_F(Stream, ExactBodyLimitIsSent) {
  // Two quotes plus 2,999,998 letters make exactly 3,000,000 bytes, which is accepted and sent
  // unchanged.
  const std::string body = "\"" + std::string(2'999'998, 'x') + "\"";
  ASSERT_EQ(body.size(), 3'000'000u);
  const Messages m = p.stream("big", "/api/chat", body);
  EXPECT_EQ(m.back(), end_event(false));
  EXPECT_EQ(p.service.requests().back()["body"].get<std::string>().size(), 3'000'000u);
}

TEST_F(Stream, ErrorStatuses) {
  struct Case {
    json reply;
    json expected;
  };
  // Any status other than 200, including 201 and an unfollowed 307, becomes a single httpError.
  // Its body is the parsed JSON, or null when the body is HTML, cut by a reset or over the cap.
  // 30,000 events of at least 40 text bytes exceed 1,200,000 bytes, above 1,048,576.
  const Case cases[] = {
      {{{"status", 429}, {"body", {{"error", {{"code", "rate_limited"}}}}}},
       http_error(429, {{"error", {{"code", "rate_limited"}}}})},
      {{{"status", 201}, {"body", {{"ok", true}}}}, http_error(201, {{"ok", true}})},
      {{{"status", 502}, {"body", "<html><h1>Bad gateway</h1></html>"}, {"headers", {{"content-type", "text/html"}}}},
       http_error(502, nullptr)},
      {{{"status", 307}, {"headers", {{"location", "https://elsewhere.example.com/api/chat"}}}}, http_error(307, nullptr)},
      {{{"status", 500}, {"parts", {"{\"error\":", {{"reset", true}}}}}, http_error(500, nullptr)},
      {{{"status", 503}, {"generate", {{"events", 30000}, {"text", std::string(40, 'e')}, {"batch", 100}}}},
       http_error(503, nullptr)},  // over the 1 MiB cap
  };
  int n = 0;
  for (const auto& c : cases) {
    script(c.reply);
    // Each case gets its own stream id.
    const Messages m = p.stream("e" + std::to_string(n++), "/api/chat");
    EXPECT_EQ(m, Messages{c.expected}) << c.reply.dump().substr(0, 200);
  }
}

TEST_F(Stream, AbortBeforeTheStream) {
  // Aborting an id with no stream succeeds. A later stream with that id ends at once as aborted,
  // without sending a request.
  ASSERT_EQ(p.ok("api_abort", {{"id", "early"}}), nullptr);
  const std::size_t before = p.service.requests().size();
  EXPECT_EQ(p.stream("early", "/api/chat"), (Messages{end_event(true)}));
  EXPECT_EQ(p.service.requests().size(), before);
  EXPECT_EQ(p.api().open_streams(), 0u);
  // A second abort signal adds nothing: the next stream of a fresh id runs.
  ASSERT_EQ(p.ok("api_abort", {{"id", "twice"}}), nullptr);
  ASSERT_EQ(p.ok("api_abort", {{"id", "twice"}}), nullptr);
  EXPECT_EQ(p.stream("twice", "/api/chat"), (Messages{end_event(true)}));
  // An id never aborted still streams to a normal end.
  EXPECT_EQ(p.stream("fresh", "/api/chat").back(), end_event(false));
}

TEST_F(Stream, AbortWhileWaitingForHeaders) {
  // The 30-second delay outlasts the test's waits, so only the abort can end this stream.
  script({{"delay_ms", 30000}, {"status", 200}});
  auto [call, channel] = p.start_stream("wait", "/api/chat");
  // Wait until the request reached the service.
  for (int i = 0; i < 2000 && p.service.requests().back()["path"] != "/api/chat"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(p.ok("api_abort", {{"id", "wait"}}), nullptr);
  // No open message is sent, because headers never arrived.
  EXPECT_EQ(p.finish_stream(call, channel), (Messages{end_event(true)}));
}

TEST_F(Stream, AbortDuringTheBody) {
  script({{"parts", {{{"event", "delta"}, {"data", {{"text", "one"}}}}, {{"sleep_ms", 30000}}}}});
  auto [call, channel] = p.start_stream("mid", "/api/chat");
  // Waits for the open and the first chunk, so the abort hits a body read.
  p.wait_messages(channel, 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.ok("api_abort", {{"id", "mid"}}), nullptr);
  const Messages m = p.finish_stream(call, channel);
  // The stream ends long before the 30-second sleep, so the abort interrupts a blocked read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"open", "chunk", "end"}));
  EXPECT_EQ(chunk_text(m), "event: delta\ndata: {\"text\": \"one\"}\n\n");
  EXPECT_EQ(m.back(), end_event(true));
  EXPECT_EQ(p.api().open_streams(), 0u);
}

TEST_F(Stream, AbortOfAFastStreamStopsIt) {
  // Two million events keep the stream busy throughout, so the abort must stop a stream that never
  // pauses.
  script({{"generate", {{"events", 2'000'000}, {"text", "fast"}, {"batch", 50}}}});
  auto [call, channel] = p.start_stream("flood", "/api/chat");
  p.wait_messages(channel, 5);
  EXPECT_EQ(p.ok("api_abort", {{"id", "flood"}}), nullptr);
  const Messages m = p.finish_stream(call, channel);
  EXPECT_EQ(m.back(), end_event(true));
  EXPECT_EQ(m.front(), open_event());
}

TEST_F(Stream, ResetsAndStalls) {
  ApiLimits limits = test_limits();
  // 1.5 s lies between the 700 ms gaps, which must pass, and the 6000 ms gaps, which must time
  // out.
  limits.stream_idle = std::chrono::milliseconds(1500);
  p.use_origin(p.service.origin(), limits);
  // Broken body: the chunks stay, then "offline".
  script({{"parts", {"data: a\n\n", {{"sleep_ms", 100}}, {{"reset", true}}}}});
  Messages m = p.stream("b1", "/api/chat");
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"open", "chunk", "netError"}));
  EXPECT_EQ(m.back(), net_error("offline"));
  EXPECT_EQ(chunk_text(m), "data: a\n\n");
  // No reply at all.
  script({{"reset", true}, {"repeat", 2}});
  EXPECT_EQ(p.stream("b2", "/api/chat"), (Messages{net_error("offline")}));
  p.service.control("clear");
  // Headers, then silence longer than the idle limit.
  script({{"parts", {"data: x\n\n", {{"sleep_ms", 6000}}, "data: late\n\n"}}});
  m = p.stream("b3", "/api/chat");
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"open", "chunk", "netError"}));
  EXPECT_EQ(m.back(), net_error("timeout"));
  // Headers that never come: the idle limit applies there too.
  script({{"delay_ms", 6000}, {"status", 200}});
  // Headers delayed past the idle limit give a timeout with no open message.
  EXPECT_EQ(p.stream("b4", "/api/chat"), (Messages{net_error("timeout")}));
  // An error body that stalls: read under the same limit, then unreadable.
  script({{"status", 500}, {"parts", {"{\"error\":", {{"sleep_ms", 6000}}, "1}"}}});
  // An error body that stalls past the limit still gives httpError, with a null body, rather than
  // netError.
  EXPECT_EQ(p.stream("b5", "/api/chat"), (Messages{http_error(500, nullptr)}));
  // Steady data within the limit keeps the stream alive.
  json parts = json::array();
  // Each of the four gaps is 700 ms, under the 1.5 s limit, while the whole takes 2.8 s. The limit
  // applies to each silence, not to the total.
  for (int i = 0; i < 4; ++i) {
    parts.push_back("data: " + std::to_string(i) + "\n\n");
    parts.push_back({{"sleep_ms", 700}});
  }
  script({{"parts", parts}});
  m = p.stream("b6", "/api/chat");
  EXPECT_EQ(m.back(), end_event(false));
  EXPECT_EQ(chunk_text(m), "data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\n");
  // Nothing listens.
  p.use_origin("http://127.0.0.1:9", limits);
  // A token is stored for this origin, so the stream is not refused as unauthorized before it
  // tries to connect.
  ASSERT_TRUE(vexlo::store_token(p.api(), "t", "http://127.0.0.1:9"));
  EXPECT_EQ(p.stream("b7", "/api/chat"), (Messages{net_error("offline")}));
}

TEST_F(Stream, LargeStreamArrivesWhole) {
  // Far more than the reader keeps up with: the transfer pauses and resumes
  // without losing or reordering a byte, multi-byte characters cut anywhere.
  script({{"generate", {{"events", 60000}, {"text", "abç€"}, {"batch", 200}}}});
  const Messages m = p.stream("large", "/api/chat");
  EXPECT_EQ(m.back(), end_event(false));
  const std::string all = chunk_text(m);
  const std::string event = "event: delta\ndata: {\"text\": \"abç€\"}\n\n";
  // Checking the size first means the loop covers exactly 60,000 events.
  ASSERT_EQ(all.size(), event.size() * 60000);
  for (std::size_t i = 0; i < all.size(); i += event.size()) {
    ASSERT_EQ(all.compare(i, event.size(), event), 0) << "at " << i;
  }
}

TEST_F(Stream, ConcurrentStreamsStayApart) {
  // Two replies are queued. Which stream gets which is not fixed, so either assignment passes, but
  // a mix does not.
  script({{"parts", {"data: A1\n\n", {{"sleep_ms", 300}}, "data: A2\n\n"}}});
  script({{"parts", {"data: B1\n\n", {{"sleep_ms", 300}}, "data: B2\n\n"}}});
  auto a = p.start_stream("A", "/api/chat");
  auto b = p.start_stream("B", "/api/chat");
  const Messages ma = p.finish_stream(a.first, a.second);
  const Messages mb = p.finish_stream(b.first, b.second);
  const std::string ta = chunk_text(ma), tb = chunk_text(mb);
  EXPECT_TRUE((ta == "data: A1\n\ndata: A2\n\n" && tb == "data: B1\n\ndata: B2\n\n") ||
              (ta == "data: B1\n\ndata: B2\n\n" && tb == "data: A1\n\ndata: A2\n\n"))
      << ta << " / " << tb;
  EXPECT_EQ(ma.back(), end_event(false));
  EXPECT_EQ(mb.back(), end_event(false));
}

TEST_F(Stream, ArgumentErrors) {
  // onEvent must be a channel object and body must be a string. Both are refused by the command
  // layer with its type messages.
  EXPECT_EQ(err_value(p.call("api_stream", {{"id", "x"}, {"path", "/api/chat"}, {"body", "{}"}, {"onEvent", 5}})),
            "invalid args `onEvent` for command `api_stream`: invalid type: integer `5`, expected a channel");
  EXPECT_EQ(err_value(p.call("api_stream", {{"id", "x"}, {"path", "/api/chat"}, {"body", json::object()},
                                            {"onEvent", {{"__channel", 1}}}})),
            "invalid args `body` for command `api_stream`: invalid type: map, expected a string");
}

}  // namespace
}  // namespace vexlo::test
