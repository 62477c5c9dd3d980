/*
 * Tests the WebSocket helpers: the handshake accept key, a Decoder that turns masked client frames
 * into whole messages, the close code it reports for broken frames, and the unmasked headers the
 * encoders write. The Decoder is driven by feed() and then next() until it returns nothing, while
 * failed() holds the close code, or 0 while there is none.
 */
#include "driver/websocket.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using websocket::Opcode;

// A client frame: masked, as browsers send them.
std::string client_frame(std::uint8_t first, std::string_view payload, std::string_view mask = "\x12\x34\x56\x78") {
  std::string out;
  out.push_back(static_cast<char>(first));
  const std::size_t n = payload.size();
  // The second byte carries the mask bit 0x80 and the length: up to 125 directly, 126 followed by
  // a 16-bit length, or 127 followed by a 64-bit big-endian length. For example, 300 gives 0xFE
  // 0x01 0x2C.
  if (n < 126) {
    out.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xffff) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xff));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> s) & 0xff));
  }
  out.append(mask);
  // Each payload byte is XORed with mask byte i % 4, as a client must mask.
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return out;
}

TEST(WebSocket, AcceptKeyOfTheStandardsExample) {
  EXPECT_EQ(websocket::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocket, DecodesMessagesWhateverTheChunking) {
  const std::string big(70'000, 'z');
  // "frag" (no FIN) plus "ment" (continuation) form one message with a pong between them, and the
  // 300- and 70,000-byte payloads use the 16- and 64-bit length forms.
  const std::string stream = client_frame(0x81, R"({"id":1})") + client_frame(0x89, "ping!") +
                             client_frame(0x01, "frag") + client_frame(0x8a, "") + client_frame(0x80, "ment") +
                             client_frame(0x81, std::string(300, 'y')) + client_frame(0x81, big) +
                             client_frame(0x88, "\x03\xe8");
  // Chunks of 1 and 7 bytes split headers, masks and payloads at every boundary, so the decoder
  // must buffer partial frames.
  for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    websocket::Decoder d;
    std::vector<websocket::Message> got;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      d.feed(std::string_view(stream).substr(i, chunk));
      while (auto m = d.next()) got.push_back(std::move(*m));
    }
    ASSERT_EQ(d.failed(), 0) << chunk;
    // Eight frames give seven messages because the two fragments join.
    ASSERT_EQ(got.size(), 7u) << chunk;
    EXPECT_EQ(got[0].opcode, Opcode::text);
    EXPECT_EQ(got[0].payload, R"({"id":1})");
    EXPECT_EQ(got[1].opcode, Opcode::ping);
    EXPECT_EQ(got[2].opcode, Opcode::pong);  // a control frame between fragments
    EXPECT_EQ(got[3].payload, "fragment");
    EXPECT_EQ(got[4].payload.size(), 300u);
    EXPECT_EQ(got[5].payload, big);
    EXPECT_EQ(got[6].opcode, Opcode::close);
  }
}

TEST(WebSocket, ProtocolFaultsCloseWithTheirCode) {
  std::string unmasked = "\x81\x02hi";
  const struct {
    std::string bytes;
    std::uint16_t code;
  } cases[] = {
      {unmasked, 1002},
      {client_frame(0xc1, "rsv"), 1002},
      {client_frame(0x80, "lonely continuation"), 1002},
      {client_frame(0x01, "a") + client_frame(0x81, "b"), 1002},
      {client_frame(0x09, "unfinished ping"), 1002},
      {client_frame(0x89, std::string(126, 'p')), 1002},
      {client_frame(0x83, "reserved opcode"), 1002},
      {std::string("\x81\xff\x00\x00\x00\x00\x10\x00\x00\x00", 10), 1009},
  };
  for (const auto& c : cases) {
    websocket::Decoder d;
    d.feed(c.bytes);
    while (d.next()) {
    }
    EXPECT_EQ(d.failed(), c.code);
  }
}

TEST(WebSocket, ServerFramesAreUnmaskedWithTheRightLength) {
  EXPECT_EQ(websocket::encode_frame(Opcode::text, "hi"), std::string("\x81\x02hi"));
  const std::string mid = websocket::encode_frame(Opcode::text, std::string(300, 'a'));
  EXPECT_EQ(mid.substr(0, 4), std::string("\x81\x7e\x01\x2c", 4));
  const std::string large = websocket::encode_frame(Opcode::text, std::string(70'000, 'a'));
  // 0x7F marks a 64-bit length, and 0x11170 is 70,000.
  EXPECT_EQ(large.substr(0, 10), std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10));
  EXPECT_EQ(websocket::close_frame(1009), std::string("\x88\x02\x03\xf1", 4));
}

}  // namespace
}  // namespace vexlo
