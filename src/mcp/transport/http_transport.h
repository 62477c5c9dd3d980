#pragma once
// The streamable HTTP transport: each outgoing message is one POST to the
// server URL, answered by a JSON body or an event stream on the same
// response; the session id and the protocol version go with every later
// POST, and closing ends the session with a DELETE. A small pool of
// workers per transport sends the messages, several POSTs at once, each
// handing what the server says to the inbound handler; the workers end
// when nothing waits. Failed requests are answered locally with a JSON-RPC
// error carrying the request's id.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/transport/transport.h"

namespace vexlo {

class HttpClient;

// Bytes of one response (a JSON body or an event stream) that end the
// session with "message_too_large" when passed.
inline constexpr std::size_t http_max_response_bytes = 8'388'608;
inline constexpr std::size_t http_max_session_id_bytes = 256;
inline constexpr std::size_t http_preview_chars = 200;
inline constexpr auto http_delete_timeout = std::chrono::seconds(3);
// A cancel notice's own time limit (or the transport's, when shorter): it
// holds a worker, which the server's calls may be waiting for, no longer.
inline constexpr auto http_cancel_notice_timeout = std::chrono::seconds(3);
// An event stream that ends before its answer, after an event with an id, is
// resumed with a GET after the server's retry delay (this one when it named
// none, never less than the minimum nor more than the maximum).
inline constexpr auto http_default_retry = std::chrono::milliseconds(1'000);
inline constexpr auto http_min_retry = std::chrono::milliseconds(100);
inline constexpr auto http_max_retry = std::chrono::milliseconds(3'600'000);

// Workers (and so POSTs in flight) of one transport at most, and how many of
// them replies to the server's own requests may hold or wait for; further
// replies are dropped, so a server that floods requests costs a bounded
// number of threads and connections, and never holds up the client's own
// messages.
inline constexpr std::size_t http_max_posts = 8;
inline constexpr std::size_t http_max_reply_posts = 2;

// Codes of the local error replies.
inline constexpr std::int64_t http_network_error_code = -32000;
inline constexpr std::int64_t http_status_error_code = -32001;

class HttpTransport final : public McpTransport {
 public:
  // `client` is built for this server (no redirects, its connect limit and
  // user agent); `total_limit` bounds each request.
  HttpTransport(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                std::shared_ptr<HttpClient> client, std::chrono::milliseconds total_limit, InboundHandler inbound,
                LogSink log);
  // Sends nothing: only close ends the session. Running POSTs keep the
  // shared state alive until they finish.
  ~HttpTransport() override;
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Queues one POST for the workers and returns at once; "closed" after
  // close. A message still waiting at its deadline is dropped. A
  // "notifications/cancelled" ends the exchange of the request it names,
  // whatever the server does with it, and goes ahead of everything waiting,
  // so that the worker it freed sends it next, within its own time limit;
  // when that request still waits, the request is dropped and the notice
  // with it.
  std::expected<void, std::string> send(json message) override;
  std::expected<void, std::string> send_by(json message, TransportClock::time_point deadline) override;
  // Marks the transport closed and, the first time, ends a known session
  // with a DELETE on a new thread. Every exchange under way ends and what
  // waits is dropped; returns at once.
  void close() override;
  void set_protocol_version(const std::string& version) override;
  std::optional<std::string> exit_report() override { return std::nullopt; }
  std::optional<std::uint32_t> pid() override { return std::nullopt; }

  // The session id last accepted from the server, if any.
  std::optional<std::string> session_id() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}.
json jsonrpc_error_reply(const json& id, std::int64_t code, std::string_view message);

// True when two JSON-RPC ids are the same: the same kind of JSON value
// (integers of either sign form one kind; 1 and 1.0 differ) and value.
bool same_request_id(const json& a, const json& b);

}  // namespace vexlo
