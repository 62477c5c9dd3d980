#include "mcp/client/sanitize.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace vexlo {
namespace {

// Besides the controls: characters that draw nothing and can hide text from
// its reader (direction marks and controls, zero-width characters and
// invisible operators, deprecated format characters, interlinear
// annotation, tag characters, Hangul fillers, the byte-order mark). Never
// white space or variation selectors, which draw or shape what they follow.
constexpr std::pair<char32_t, char32_t> hidden_ranges[] = {
    {0x061C, 0x061C}, {0x115F, 0x1160}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0x2066, 0x206F}, {0x3164, 0x3164}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
};

bool dropped(char32_t c) {
  if (c < 0x20) return c != U'\t' && c != U'\n';
  if (c >= 0x7F && c <= 0x9F) return true;
  return std::any_of(std::begin(hidden_ranges), std::end(hidden_ranges),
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
