#pragma once
// WebSocket framing (RFC 6455), server side: the handshake's accept key,
// an incremental decoder of the client's (masked) frames into messages, and
// the encoding of the server's (unmasked) frames.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::websocket {

// Most bytes of one message, its fragments together.
constexpr std::size_t max_message_bytes = 64 * 1024 * 1024;

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string accept_key(std::string_view client_key);

enum class Opcode : std::uint8_t { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xa };

struct Message {
  Opcode opcode;
  std::string payload;  // a text message's bytes, unchecked
};

class Decoder {
 public:
  void feed(std::string_view bytes);
  // The next complete message (pings, pongs and closes included), or nullopt
  // when more bytes are needed. After a protocol fault: nullopt and failed().
  std::optional<Message> next();
  // The close code of a protocol fault (1002, 1003 or 1009), or 0.
  std::uint16_t failed() const { return failed_; }

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
  std::string fragments_;
  std::optional<Opcode> fragment_opcode_;
  std::uint16_t failed_ = 0;
};

// One unmasked frame with FIN set.
std::string encode_frame(Opcode opcode, std::string_view payload);
// A close frame carrying `code`.
std::string close_frame(std::uint16_t code);

}  // namespace vexlo::websocket
