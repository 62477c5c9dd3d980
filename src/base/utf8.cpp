#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace vexlo {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Step {
  enum Kind { complete, invalid, truncated } kind;
  std::size_t length;  // bytes consumed (for invalid: the maximal subpart)
};

// Looks at the character starting at bytes[i]. Follows the Unicode
// "maximal subpart" rule for ill-formed sequences.
Step step_at(std::string_view bytes, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(bytes[i]);
  if (b0 < 0x80) return {Step::complete, 1};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {Step::invalid, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return {Step::truncated, k};
    const auto b = static_cast<std::uint8_t>(bytes[i + k]);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {Step::invalid, k};
  }
  return {Step::complete, need + 1};
}

// Decodes bytes; when keep_tail is set an unfinished character at the very
// end is left out and its length returned through `tail`. Runs of complete
// characters are copied in one piece.
std::string decode(std::string_view bytes, bool keep_tail, std::size_t& tail) {
  std::string out;
  out.reserve(bytes.size());
  tail = 0;
  std::size_t i = 0;
  std::size_t run = 0;  // start of the complete characters not yet copied
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step s = step_at(bytes, i);
    if (s.kind == Step::complete) {
      i += s.length;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    if (s.kind == Step::truncated && keep_tail) {
      tail = s.length;
      return out;
    }
    out.append(replacement);
    i += s.length;
    run = i;
  }
  out.append(bytes.substr(run, i - run));
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, eight bytes at a time.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const Step s = step_at(bytes, i);
    if (s.kind != Step::complete) return i;
    i += s.length;
  }
  return i;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::size_t tail = 0;
  return decode(bytes, false, tail);
}

std::string decode_utf8_chunk(std::string& pending, std::string_view chunk) {
  pending.append(chunk);
  std::size_t tail = 0;
  std::string out = decode(pending, true, tail);
  pending.erase(0, pending.size() - tail);
  return out;
}

std::string flush_utf8_decoder(std::string& pending) {
  std::string out = decode_utf8_lossy(pending);
  pending.clear();
  return out;
}

std::size_t utf8_boundary_at_or_after(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (static_cast<std::uint8_t>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

std::size_t utf8_boundary_before(std::string_view bytes, std::size_t limit) {
  if (limit >= bytes.size()) return bytes.size();
  std::size_t i = limit;
  // Step back over continuation bytes (at most three).
  for (int k = 0; k < 3 && i > 0; ++k) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) break;
    --i;
  }
  if ((static_cast<std::uint8_t>(bytes[i]) & 0xC0) == 0x80) return limit;
  return i;
}

}  // namespace vexlo
