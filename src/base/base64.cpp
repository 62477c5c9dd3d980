/*
 * Encodes bytes as standard Base64 with "=" padding and decodes only its canonical form back. Both
 * directions share one 64-character alphabet. Encoding indexes the alphabet with 6-bit groups.
 * Decoding looks each byte up in a 256-entry table built from that alphabet at compile time, so
 * the two directions cannot disagree.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace vexlo {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, "=" included, maps to -1, and base64_decode takes -1 as a
// refusal.
constexpr std::array<std::int8_t, 256> decode_table = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four characters are reserved for every started group of three bytes, so 4 bytes reserve (6 /
  // 3) * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "==", and two leftover bytes give three characters
  // and "=". For example, the single byte 0x4D becomes "TQ==".
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only the last quartet may carry padding, because a "=" anywhere else hits the table's -1 and
  // fails.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t symbols = last ? 4 - padding : 4;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::int8_t d = 0;
      if (k < symbols) {
        d = decode_table[static_cast<std::uint8_t>(text[i + k])];
        if (d < 0) return std::nullopt;
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<char>(v >> 16));
    // With three or two symbols, the bits past the last whole byte must be zero, so that only one
    // text decodes to given bytes. "AA==" gives one zero byte, while "AB==" leaves a set bit below
    // that byte and is refused.
    if (symbols == 4) {
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
      out.push_back(static_cast<char>(v & 0xFF));
    } else if (symbols == 3) {
      if ((v & 0xFF) != 0) return std::nullopt;
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
    } else {
      if ((v & 0xFFFF) != 0) return std::nullopt;
    }
  }
  return out;
}

}  // namespace vexlo
