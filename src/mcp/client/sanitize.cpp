#include "mcp/client/sanitize.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "mcp/client/draws_nothing.h"

namespace vexlo {
namespace {

// Besides the controls, every character that draws nothing (the set the page
// drops from what the model reads, made from Unicode's data).
bool dropped(char32_t c) {
  if (c < 0x20) return c != U'\t' && c != U'\n';
  if (c >= 0x7F && c <= 0x9F) return true;
  return std::any_of(std::begin(draws_nothing_ranges), std::end(draws_nothing_ranges),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// True when each of the eight bytes is printable ASCII (0x20 to 0x7E).
bool printable_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t below_space = (word - 0x20 * ones) & ~word & highs;
  const std::uint64_t delete_or_above = ((word + ones) | word) & highs;
  return (below_space | delete_or_above) == 0;
}

std::string sanitize_valid(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(limit < text.size() ? limit : text.size());
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < limit) {
    // Printable ASCII, the common case, is copied in runs, eight bytes at a time.
    const std::size_t run = i;
    while (i + 8 <= text.size() && kept + 8 <= limit) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      if (!printable_ascii_word(word)) break;
      i += 8;
      kept += 8;
    }
    while (i < text.size() && kept < limit) {
      const auto b = static_cast<std::uint8_t>(text[i]);
      if (b >= 0x7F || (b < 0x20 && b != '\t' && b != '\n')) break;
      ++i;
      ++kept;
    }
    out.append(text, run, i - run);
    if (i >= text.size() || kept >= limit) break;
    const std::size_t start = i;
    if (!dropped(read_char(text, i))) {
      out.append(text, start, i - start);
      ++kept;
    }
  }
  return out;
}

}  // namespace

std::string sanitize_text(std::string_view text, std::size_t limit) {
  if (is_valid_utf8(text)) return sanitize_valid(text, limit);
  return sanitize_valid(decode_utf8_lossy(text), limit);
}

}  // namespace vexlo
