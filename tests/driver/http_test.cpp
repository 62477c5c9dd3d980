/*
 * Checks the HTTP head parser on a request with a query string and mixed-case, spaceless and
 * repeated headers, on a set of malformed heads, and on a head past the size cap. It also checks
 * that a built response appends Content-Length and Connection: close after the caller's headers.
 */
#include "driver/http.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(Http, ParsesARequestHead) {
  auto r = http::parse_request_head(
      "GET /ws?token=abc&x=1 HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nConnection: keep-alive, Upgrade\r\n"
      "Sec-WebSocket-Version:13\r\nX-Twice: a\r\nx-twice: b\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->path(), "/ws");
  EXPECT_EQ(r->query("token"), "abc");
  EXPECT_EQ(r->query("x"), "1");
  EXPECT_EQ(r->query("tok"), std::nullopt);
  EXPECT_EQ(r->header("HOST"), "127.0.0.1:4000");
  EXPECT_EQ(r->header("sec-websocket-version"), "13");
  // Repeated headers match whatever their case and come back joined with ", " in the order they
  // arrived.
  EXPECT_EQ(r->header("x-twice"), "a, b");
  EXPECT_TRUE(http::header_has_token(*r->header("connection"), "upgrade"));
  EXPECT_FALSE(http::header_has_token("keep-alive", "upgrade"));
}

TEST(Http, RefusesMalformedHeads) {
  const char* cases[] = {
      "",
      "GET / HTTP/1.0\r\n",
      "GET /\r\n",
      "GET  / HTTP/1.1\r\n",
      "GET http://x/ HTTP/1.1\r\n",
      "G(T / HTTP/1.1\r\n",
      "GET /a\x01 HTTP/1.1\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n",
      "GET / HTTP/1.1\r\n: empty name\r\n",
      "GET / HTTP/1.1\r\nBad Name: x\r\n",
      "GET / HTTP/1.1\r\nX: a\x01\r\n",
  };
  for (const char* head : cases) EXPECT_FALSE(http::parse_request_head(head)) << head;
  // One header value of max_head_bytes bytes alone pushes the head past the cap, so it is refused.
  EXPECT_FALSE(http::parse_request_head("GET / HTTP/1.1\r\nX: " + std::string(http::max_head_bytes, 'a')));
}

TEST(Http, ResponsesCarryLengthAndClose) {
  // Content-Length is 2, the size of the body "no".
  EXPECT_EQ(http::response(403, "Forbidden", {{"Content-Type", "text/plain"}}, "no"),
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
}

}  // namespace
}  // namespace vexlo
