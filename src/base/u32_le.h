#pragma once
// 32-bit numbers as four little-endian bytes, for the small binary messages
// between this program's own processes.
#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

inline void put_u32(std::string& out, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads a number off the front of `in`; false when fewer than 4 bytes are left.
inline bool get_u32(std::string_view& in, std::uint32_t& value) {
  if (in.size() < 4) return false;
  value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  }
  in.remove_prefix(4);
  return true;
}

}  // namespace vexlo
