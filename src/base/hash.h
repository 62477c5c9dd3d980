#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

std::uint64_t fnv1a_64(std::string_view bytes);
std::uint32_t fnv1a_32(std::string_view bytes);

// Zero-padded lower-case hexadecimal digits (16 for 64 bit, 8 for 32 bit).
std::string hex64(std::uint64_t value);
std::string hex32(std::uint32_t value);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace vexlo
