#pragma once
// The JSON-RPC 2.0 session with one MCP server: numbered requests that wait
// for their answers with a time limit and a cancel flag, notifications, and
// everything the server sends (answers, its own requests and notifications,
// the end of the connection). The client has no thread of its own: the
// transport hands it each inbound item on the transport's threads.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "mcp/client/tools.h"
#include "mcp/transport/transport.h"

namespace vexlo {

// Why a request failed.
struct ClientError {
  enum class Kind { timeout, cancelled, closed, rpc };
  Kind kind = Kind::timeout;
  std::string text;       // closed: the reason; rpc: the message (cleaned)
  std::int64_t code = 0;  // rpc only

  static ClientError timeout() { return {Kind::timeout, {}, 0}; }
  static ClientError cancelled() { return {Kind::cancelled, {}, 0}; }
  static ClientError closed(std::string reason) { return {Kind::closed, std::move(reason), 0}; }
  static ClientError rpc(std::string message, std::int64_t code) { return {Kind::rpc, std::move(message), code}; }
  bool operator==(const ClientError&) const = default;
};

// "timeout", "cancelled", "server_closed: " + reason, "server_error: " +
// message (cleaned, at most 500 characters).
std::string client_error_text(const ClientError& error);

// What the client tells the manager about its connection.
struct ClientEvent {
  enum class Kind { tools_changed, log, closed };
  Kind kind = Kind::log;
  std::string text;  // log: the line; closed: the transport's reason
};
using ClientEventCallback = std::function<void(const ClientEvent&)>;

// Limits and texts of the session. initialize_timeout, connect_time_limit
// and the listing's wait for a page are the server's time to answer: each is
// multiplied by the slow-peer factor (platform/slow_peers.h) where it is used.
inline constexpr auto client_wait_slice = std::chrono::milliseconds(100);
inline constexpr auto initialize_timeout = std::chrono::seconds(20);
// The time initialize and the whole tool listing may take together, and a
// listing again after a change notice: a server that drips its pages is
// given up on after it ("list_failed: timeout") whatever its pages do.
inline constexpr auto connect_time_limit = std::chrono::seconds(60);
inline constexpr std::string_view client_protocol_version = "2025-11-25";
inline constexpr std::array<std::string_view, 4> accepted_protocol_versions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                               "2024-11-05"};
inline constexpr std::string_view client_name = "Vexlo";
inline constexpr std::string_view client_version = "0.4.0";
inline constexpr std::string_view cancel_reason_timeout = "Timed out.";
inline constexpr std::string_view cancel_reason_user = "The user stopped the request.";
// How long after its time limit a request's message may still be going out
// before the transport gives up on the connection.
inline constexpr auto request_send_grace = std::chrono::seconds(1);

// The part of a client that its inbound handler shares: made before the
// transport is launched, because the launch already needs the handler.
class McpClientShared : public std::enable_shared_from_this<McpClientShared> {
 public:
  static std::shared_ptr<McpClientShared> create(ClientEventCallback on_event);

  // The handler to give the launch; it holds this shared part.
  InboundHandler inbound_handler();
  // Set once, right after the launch: where replies to the server's own
  // requests go. Later calls change nothing.
  void set_transport(const std::weak_ptr<McpTransport>& transport);

  // The body of the inbound handler.
  void handle_inbound(Inbound item);

  struct Waiter;

 private:
  explicit McpClientShared(ClientEventCallback on_event) : on_event_(std::move(on_event)) {}
  friend class McpClient;

  // Sets the closed reason (`replace`: over an earlier one too) and fails
  // every waiting request with the reason in place.
  void end(const std::string& reason, bool replace);
  void handle_message(json& value);
  void answer(std::int64_t id, json& value);
  void reply(json message);
  void emit(ClientEvent event);

  ClientEventCallback on_event_;
  std::mutex waiters_mutex_;
  std::unordered_map<std::int64_t, std::shared_ptr<Waiter>> waiters_;
  std::mutex closed_mutex_;
  std::optional<std::string> closed_reason_;
  std::mutex transport_mutex_;
  std::weak_ptr<McpTransport> transport_;
  bool transport_set_ = false;
};

class McpClient {
 public:
  McpClient(std::shared_ptr<McpClientShared> shared, std::shared_ptr<McpTransport> transport);
  // Closes the transport.
  ~McpClient();
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  // Ends the connection from this side: every waiting request fails at once
  // with Closed("closed"), as every later one does, and the transport
  // closes. The event callback hears nothing of it.
  void close();

  // Sends one request and waits for its answer's "result" (null when it has
  // none), waking at least every client_wait_slice to look at `cancel` and
  // the time limit. A cancelled or timed-out request tells the server with
  // "notifications/cancelled".
  std::expected<json, ClientError> request(std::string_view method, json params, std::chrono::milliseconds timeout,
                                           const std::atomic<bool>* cancel = nullptr);
  // The same waiting `timeout` at most and never past `deadline`; a request
  // whose deadline has passed times out unsent.
  std::expected<json, ClientError> request_by(std::string_view method, json params, std::chrono::milliseconds timeout,
                                              std::chrono::steady_clock::time_point deadline);
  // Sends a notification ("params" left out when null); a failure is ignored.
  void notify(std::string_view method, json params);

  // The initialize handshake: request, version check, then
  // "notifications/initialized". Errors "initialize_failed: " + the client
  // error's text, "unsupported_protocol: " + the version. The request waits
  // initialize_timeout at most, and never past `deadline`.
  std::expected<void, std::string> initialize(
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + connect_time_limit);
  // Every page of "tools/list", checked and hashed; "list_failed: " + the
  // client error's text. Each page waits 20 s at most, and the
  // listing ends as timed out at `deadline`. The list holds `max_bytes` of
  // descriptions and schemas at most (BoundedToolList); a bound below the
  // server's own is what all servers' lists together left, and the log says
  // so. `cut` (when given) tells what the bound took.
  std::expected<std::vector<ToolEntry>, std::string> list_tools(
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + connect_time_limit,
      std::size_t max_bytes = tools_max_server_bytes, ListCut* cut = nullptr);
  // One "tools/call", its content rendered as one bounded text.
  std::expected<McpResult, ClientError> call_tool(const std::string& name, const json& arguments,
                                                  std::chrono::milliseconds timeout,
                                                  const std::atomic<bool>* cancel = nullptr);

  std::string protocol_version() const;
  bool has_tools() const { return tools_capability_.load(); }
  const std::shared_ptr<McpTransport>& transport() const { return transport_; }
  const std::shared_ptr<McpClientShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<McpClientShared> shared_;
  std::shared_ptr<McpTransport> transport_;
  std::atomic<std::int64_t> next_id_{1};
  mutable std::mutex protocol_mutex_;
  std::string protocol_version_;
  std::atomic<bool> tools_capability_{false};
};

}  // namespace vexlo
