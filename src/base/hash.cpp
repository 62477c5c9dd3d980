#include "base/hash.h"

namespace vexlo {

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::uint32_t fnv1a_32(std::string_view bytes) {
  std::uint32_t h = 0x811c9dc5U;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    h ^= c;
    h *= 0x01000193U;
  }
  return h;
}

namespace {
std::string hex(std::uint64_t value, int digits) {
  static constexpr char hexdig[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = hexdig[value & 0xF];
    value >>= 4;
  }
  return out;
}
}  // namespace

std::string hex64(std::uint64_t value) { return hex(value, 16); }
std::string hex32(std::uint32_t value) { return hex(value, 8); }

}  // namespace vexlo
