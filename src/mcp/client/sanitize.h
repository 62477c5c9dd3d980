#pragma once
// Cleaning of server-provided text before it is logged, stored or shown.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace vexlo {

inline constexpr std::size_t no_char_limit = std::numeric_limits<std::size_t>::max();

// Drops the C0 controls but tab and line feed, U+007F to U+009F and every
// character that draws nothing (`draws_nothing_ranges`: default-ignorable
// and format characters, U+FFFC), never white space or variation selectors.
// Stops after `limit` kept characters (dropped ones do not count). `text` is
// UTF-8; an ill-formed byte becomes U+FFFD.
std::string sanitize_text(std::string_view text, std::size_t limit);

}  // namespace vexlo
