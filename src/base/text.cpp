/*
 * Provides locale-independent helpers over UTF-8 text: case mapping and search folding through
 * ICU, counting and cutting by characters, white-space trimming, pattern filling and number
 * formatting. The ICU functions convert to UTF-16 and back. Counting, cutting and trimming work on
 * the bytes directly by telling lead bytes from continuation bytes (10xxxxxx). next_char is the
 * decoder shared by trimming and read_char.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vexlo {
namespace {

// Reads the character at text[i] and advances i; invalid bytes read as U+FFFD.
UChar32 next_char(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  auto idx = static_cast<std::int32_t>(i);
  // On an ill-formed sequence, U8_NEXT leaves c negative and moves idx past the bytes it rejected,
  // so that stretch reads as one U+FFFD.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), idx, static_cast<std::int32_t>(text.size()), c);
  i = static_cast<std::size_t>(idx);
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

std::string to_lower(std::string_view text) {
  // Full (special-casing) lower-case mapping of the root locale.
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string search_fold(std::string_view text) {
  // ASCII-only text has nothing to decompose and no marks, so lowering its letters gives the same
  // result without ICU.
  if (std::ranges::all_of(text, [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) return ascii_lower(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // If the normalizer cannot be had, the text is still lowered and stripped of marks, only without
  // decomposition.
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = decompose->normalize(u, status);
    if (U_SUCCESS(status)) u = std::move(decomposed);
  }
  u.toLower(icu::Locale::getRoot());
  icu::UnicodeString folded;
  for (std::int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    // After lowering, "İ" is "i" followed by U+0307. Dropping every general-category M code point
    // removes that dot as well as the accents that NFKD split off.
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) continue;
    folded.append(c == 0x131 ? UChar32{'i'} : c);
  }
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    if (!u_hasBinaryProperty(next_char(text, i), UCHAR_WHITE_SPACE)) break;
    begin = i;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte of the last character, never below
    // `begin`.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    if (!u_hasBinaryProperty(next_char(text, i), UCHAR_WHITE_SPACE)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  // Eight bytes at a time: every byte but a continuation byte starts a character.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    // Shifting the word left by one moves each byte's bit 6 onto its bit 7, so the mask keeps bit
    // 7 only in bytes of the form 10xxxxxx. For example, "é" (C3 A9) holds one continuation byte
    // and counts as one character.
    const std::uint64_t continuation = (word & ~(word << 1)) & 0x8080808080808080ull;
    n += 8 - static_cast<std::size_t>(std::popcount(continuation));
  }
  for (; i < text.size(); ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string_view cut_chars(std::string_view text, std::size_t max_chars) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of character max_chars + 1. For example, "héllo" with max_chars 2
      // ends before the first "l", giving "hé".
      if (n == max_chars) return text.substr(0, i);
      ++n;
    }
  }
  return text;
}

std::string_view last_chars(std::string_view text, std::size_t max_chars) {
  // Zero gives an empty view at the end of the text. Otherwise the loop returns from the lead byte
  // of the max_chars-th character counted from the end.
  if (max_chars == 0) return text.substr(text.size());
  std::size_t n = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if ((static_cast<std::uint8_t>(text[i - 1]) & 0xC0) != 0x80) {
      if (++n == max_chars) return text.substr(i - 1);
    }
  }
  return text;
}

char32_t read_char(std::string_view text, std::size_t& i) { return static_cast<char32_t>(next_char(text, i)); }

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto arg = args.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    // A "{}" beyond the last argument is copied as it stands, and arguments beyond the last "{}"
    // are ignored.
    if (pattern.compare(i, 2, "{}") == 0 && arg != args.end()) {
      out.append(*arg++);
      i += 2;
    } else {
      out.push_back(pattern[i++]);
    }
  }
  return out;
}

std::string to_text(long long value) {
  // 24 bytes hold the at most 20 characters of any 64-bit value, sign included.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string to_text(unsigned long long value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string to_text(double value, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

}  // namespace vexlo
