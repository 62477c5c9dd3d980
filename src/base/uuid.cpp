/*
 * Makes random version-4 UUID text and checks text for that exact shape. random_uuid writes the
 * hyphenated lower-case form that has_uuid_shape accepts.
 */
#include "base/uuid.h"

#include <openssl/rand.h>

#include <array>

namespace vexlo {

std::optional<std::string> random_uuid() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // variant 10
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10. The byte groups of 4-2-2-2-6 therefore become hex
    // groups of 8-4-4-4-12, which puts the hyphens at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0f];
  }
  return text;
}

bool has_uuid_shape(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Upper-case hex digits are refused, so only random_uuid's lower-case output passes.
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vexlo
