#pragma once
// Locale-independent text helpers. Lengths and cuts count Unicode scalar
// values ("characters"); input is expected to be valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo {

// Unicode default lower-casing (root locale): "İ" becomes "i̇", never "ı".
std::string to_lower(std::string_view text);

// What text searches compare: every letter folded to its base letter, so
// that a search finds a text whatever marks its letters carry and from either
// keyboard. The text is decomposed (NFKD), lower-cased as to_lower does,
// stripped of its combining marks (general category M), and each "ı" becomes
// "i": "Çiçek" folds to "cicek", "IŞIK" and "İŞIK" to "isik", "Café" to "cafe".
std::string search_fold(std::string_view text);

// ASCII letters lower-cased; every other byte as it is.
std::string ascii_lower(std::string_view text);

// Removes leading and trailing characters with the White_Space property.
std::string_view trim_white_space(std::string_view text);

// True when `a` and `b` are equal with ASCII letters compared without case
// (header names, media types).
bool ascii_iequals(std::string_view a, std::string_view b);

// Number of characters (scalar values).
std::size_t char_count(std::string_view text);

// The first `max_chars` characters of `text` (all of it when shorter).
std::string_view cut_chars(std::string_view text, std::size_t max_chars);
// The last `max_chars` characters of `text` (all of it when shorter).
std::string_view last_chars(std::string_view text, std::size_t max_chars);

// Reads the character at text[i] and advances `i` past it; an ill-formed
// byte reads as U+FFFD.
char32_t read_char(std::string_view text, std::size_t& i);

// Fills each "{}" of `pattern` with the next argument, in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// Decimal text of a number, never dependent on the locale.
std::string to_text(long long value);
std::string to_text(unsigned long long value);
inline std::string to_text(int value) { return to_text(static_cast<long long>(value)); }
inline std::string to_text(long value) { return to_text(static_cast<long long>(value)); }
inline std::string to_text(unsigned value) { return to_text(static_cast<unsigned long long>(value)); }
inline std::string to_text(unsigned long value) { return to_text(static_cast<unsigned long long>(value)); }
// Fixed-point text with `decimals` digits after the point ("1.5").
std::string to_text(double value, int decimals);

}  // namespace vexlo
