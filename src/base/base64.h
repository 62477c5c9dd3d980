#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

std::string base64_encode(std::string_view bytes);

// Accepts only the canonical form: the alphabet, padding to a multiple of
// four characters, no white space and no set bits after the last byte.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vexlo
