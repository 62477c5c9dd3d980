#pragma once
// Cleaning of server-provided text before it is logged, stored or shown.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace vexlo {

inline constexpr std::size_t no_char_limit = std::numeric_limits<std::size_t>::max();

// Drops the C0 controls but tab and line feed, U+007F to U+009F, U+061C,
// U+115F, U+1160, U+180E, U+200B to U+200F, U+202A to U+202E, U+2060 to
// U+2064, U+2066 to U+206F, U+3164, U+FEFF, U+FFA0, U+FFF9 to U+FFFB and
// U+E0000 to U+E007F: characters that draw nothing and can hide text, never
// white space or variation selectors. Stops after `limit` kept characters
// (dropped ones do not count). `text` is UTF-8; an ill-formed byte becomes
// U+FFFD.
std::string sanitize_text(std::string_view text, std::size_t limit);

}  // namespace vexlo
