#pragma once
// The transport interface through which the MCP client session talks to one
// server, whatever carries the bytes, and the items a transport hands to the
// client: every message the server sends and the end of the connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"

namespace vexlo {

// One parsed JSON value the server sent (each element of a batch apart).
struct InboundMessage {
  json value;
};
// The end of the connection (or, for HTTP, of one exchange's session).
struct InboundClosed {
  std::string reason;
};
using Inbound = std::variant<InboundMessage, InboundClosed>;

// The reason words of InboundClosed.
inline constexpr std::string_view closed_eof = "eof";
inline constexpr std::string_view closed_message_too_large = "message_too_large";
inline constexpr std::string_view closed_session_expired = "session_expired";
// A stdio server that closed its standard input: it can be asked nothing more.
inline constexpr std::string_view closed_input = "input_closed";

// The client's handler of inbound items. Transports call it on their own
// threads, for HTTP several at once, and it may call `send` on the same
// transport while it runs. No transport holds a lock while calling it.
using InboundHandler = std::function<void(Inbound)>;
// Takes one finished line for the server's log; may be called from several
// threads at once.
using LogSink = std::function<void(const std::string&)>;

using TransportClock = std::chrono::steady_clock;

// How long a message may take to go out when its sender names no deadline
// (times the slow-peer factor, platform/slow_peers.h).
inline constexpr auto transport_send_timeout = std::chrono::seconds(10);

// One connection to an MCP server. Shared by reference counting; every
// operation may be called from any thread, `close` more than once.
class McpTransport {
 public:
  virtual ~McpTransport() = default;

  // Takes one JSON-RPC message over and hands it on without waiting on the
  // server; fails with "closed" once the transport cannot send any more.
  // The message must be on its way within transport_send_timeout: a stdio
  // line still unwritten then ends the connection, an HTTP message still
  // waiting for its turn is dropped.
  virtual std::expected<void, std::string> send(json message) = 0;
  // The same with the sender's own deadline (a request's time limit).
  // Transports without a use for it send as `send` does.
  virtual std::expected<void, std::string> send_by(json message, TransportClock::time_point deadline) {
    (void)deadline;
    return send(std::move(message));
  }
  // Ends the connection (never waits for the transport's own threads).
  virtual void close() = 0;
  // The negotiated protocol version, for transports that announce it.
  virtual void set_protocol_version(const std::string& version) = 0;
  // How the server process ended ("exit code N" or "signal N"), if it has.
  virtual std::optional<std::string> exit_report() = 0;
  // The server process's id, for transports that run one.
  virtual std::optional<std::uint32_t> pid() = 0;
};

inline constexpr std::string_view transport_closed_error = "closed";

// Whether a message is one of the client's replies to the server's own
// requests (it has no method). Transports bound how many of those wait and
// drop the rest: a server that floods requests gets no more answers than
// the bound, and never holds up the client's own messages.
bool is_reply(const json& message);

// Raw bytes as a log preview: decoded as UTF-8 (invalid sequences become
// U+FFFD), keeping the tab and every character from U+0020 up except U+007F
// to U+009F, and stopping after `limit` kept characters.
std::string printable_preview(std::string_view bytes, std::size_t limit);

}  // namespace vexlo
