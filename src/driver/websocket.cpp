/*
 * Implements the server side of WebSocket framing: the handshake accept key, an incremental
 * Decoder of masked client frames, and encoders for unmasked server frames. Decoder::feed appends
 * received bytes, and next returns whole messages, joining fragmented text or binary messages
 * while still passing control frames through between fragments. Once a rule is broken, failed_
 * holds a close code, and after that feed and next do nothing.
 */
#include "driver/websocket.h"

#include <openssl/evp.h>

namespace vexlo::websocket {

std::string accept_key(std::string_view client_key) {
  // The client key is joined with the handshake's fixed GUID, hashed with SHA-1 and
  // base64-encoded.
  const std::string input = std::string(client_key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha1(), nullptr);
  // Room for the base64 of len bytes plus the NUL that EVP_EncodeBlock writes: 28 + 1 for SHA-1's
  // 20 bytes, then resized to the 28 characters.
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(len));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void Decoder::feed(std::string_view bytes) {
  if (failed_ != 0) return;
  // Consumed bytes are erased here, once per feed, rather than after each frame in next.
  if (offset_ > 0) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<Message> Decoder::next() {
  while (failed_ == 0) {
    const std::string_view data = std::string_view(buffer_).substr(offset_);
    // Here nullopt means that more input is needed; failed() tells this apart from an error.
    if (data.size() < 2) return std::nullopt;
    const auto b0 = static_cast<std::uint8_t>(data[0]);
    const auto b1 = static_cast<std::uint8_t>(data[1]);
    const bool fin = (b0 & 0x80) != 0;
    const auto opcode = static_cast<Opcode>(b0 & 0x0f);
    const bool masked = (b1 & 0x80) != 0;
    if ((b0 & 0x70) != 0 || !masked) {
      failed_ = 1002;  // reserved bits, or a client frame without a mask
      return std::nullopt;
    }
    std::uint64_t length = b1 & 0x7f;
    std::size_t pos = 2;
    // 126 means a 16-bit big-endian length follows, and 127 a 64-bit one; after 126, the bytes
    // 0x01 0x00 give 256.
    if (length == 126 || length == 127) {
      const std::size_t extra = length == 126 ? 2 : 8;
      if (data.size() < pos + extra) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | static_cast<std::uint8_t>(data[pos + i]);
      pos += extra;
    }
    const bool control = (static_cast<std::uint8_t>(opcode) & 0x08) != 0;
    if (control && (length > 125 || !fin)) {
      failed_ = 1002;
      return std::nullopt;
    }
    // Checked before the payload arrives, so an oversize length is refused without buffering it;
    // the first test also keeps the sum from overflowing.
    if (length > max_message_bytes || fragments_.size() + length > max_message_bytes) {
      failed_ = 1009;
      return std::nullopt;
    }
    // On an incomplete frame nothing is consumed, and the frame is parsed again after the next
    // feed.
    if (data.size() < pos + 4 + length) return std::nullopt;
    const std::string_view mask = data.substr(pos, 4);
    pos += 4;
    std::string payload(data.substr(pos, static_cast<std::size_t>(length)));
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    // offset_ moves only past complete frames, so it always points at the start of a frame.
    offset_ += pos + static_cast<std::size_t>(length);

    switch (opcode) {
      case Opcode::close:
      case Opcode::ping:
      case Opcode::pong:
        // Control frames leave fragments_ and fragment_opcode_ untouched.
        return Message{opcode, std::move(payload)};
      case Opcode::text:
      case Opcode::binary:
        if (fragment_opcode_) {
          failed_ = 1002;
          return std::nullopt;
        }
        if (fin) return Message{opcode, std::move(payload)};
        fragment_opcode_ = opcode;
        fragments_ = std::move(payload);
        continue;
      case Opcode::continuation:
        if (!fragment_opcode_) {
          failed_ = 1002;
          return std::nullopt;
        }
        fragments_ += payload;
        // The final continuation returns the joined message under the first frame's opcode.
        if (!fin) continue;
        {
          Message m{*fragment_opcode_, std::move(fragments_)};
          fragments_.clear();
          fragment_opcode_.reset();
          return m;
        }
    }
    failed_ = 1002;  // an unknown opcode
  }
  return std::nullopt;
}

std::string encode_frame(Opcode opcode, std::string_view payload) {
  std::string out;
  out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  const std::uint64_t n = payload.size();
  // Frames are always final and unmasked, and the length takes its shortest form: inline under
  // 126, two bytes up to 65535, otherwise eight.
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  out.append(payload);
  return out;
}

std::string close_frame(std::uint16_t code) {
  std::string payload;
  // The code is written big-endian as a two-byte payload with no reason text.
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xff));
  return encode_frame(Opcode::close, payload);
}

}  // namespace vexlo::websocket
