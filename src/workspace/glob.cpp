/*
 * Translates a workspace glob into an RE2 expression and wraps the compiled expression in a
 * GlobMatcher. translate walks the glob once and emits one regex piece for each wild card, brace
 * group and class. translate_class handles each "[…]". Literals pass through next_code_point and
 * append_literal, which spell each character either as its UTF-8 text or as a \x{…} escape, so no
 * regex syntax can leak through. compile builds the expression case-insensitively and without
 * capture groups, and matches requires it to cover the whole path; prepare_glob readies the raw
 * text before compile is called.
 */
#include "workspace/glob.h"

#include <re2/re2.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vexlo {
namespace {

// The highest Unicode code point: a class from \x{0} to it holds every character, so its negation
// matches none.
constexpr char32_t max_code_point = 0x10FFFF;

// Reads the code point at glob[i] and advances i. Arguments arrive as JSON
// strings, so the text is valid UTF-8; a stray byte is taken as it is.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  // The lead byte sets the length: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4, while a lone
  // continuation byte counts as 1.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut short by the end of the text falls back to its single lead byte.
  if (i + len > s.size()) len = 1;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  // Example: bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3Fu);
  i += len;
  return c;
}

std::string hex_escape(char32_t c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex;
  // Each digit goes in front, so the most significant ends up first, and the do-while still yields
  // "0" for zero; 0x2E gives "\x{2E}".
  do {
    hex.insert(hex.begin(), digits[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  return "\\x{" + hex + "}";
}

// UTF-8 encoding of c, used both for literal text and for quoting characters in range errors.
std::string code_point_text(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void append_literal(std::string& out, char32_t c) {
  // Letters, digits and non-ASCII characters have no meaning in RE2 and go in as they are; any
  // other ASCII character, such as "." or "(", is escaped by number so that it matches only
  // itself.
  if (is_ascii_alnum(c) || c >= 0x80) {
    out += code_point_text(c);
  } else {
    out += hex_escape(c);
  }
}

struct Range {
  char32_t lo;
  char32_t hi;
};

// "[…]" starting at glob[i] (the "["); appends the class and moves i past "]".
std::expected<void, std::string> translate_class(std::string_view glob, std::size_t& i, bool literal_separator,
                                                 std::string& out) {
  std::size_t j = i + 1;
  bool negated = false;
  if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) {
    negated = true;
    ++j;
  }
  std::vector<Range> ranges;
  bool first = true;
  for (;;) {
    if (j >= glob.size()) return std::unexpected(std::string("unclosed character class; missing ']'"));
    // A "]" right after the opening (or after the negation) is a member, so "[]a]" holds "]" and
    // "a"; any later "]" closes the class.
    if (glob[j] == ']' && !first) {
      ++j;
      break;
    }
    first = false;
    const char32_t lo = next_code_point(glob, j);
    char32_t hi = lo;
    // A "-" forms a range only when something other than "]" follows it, so "[a-]" holds "a" and
    // "-".
    if (j + 1 < glob.size() && glob[j] == '-' && glob[j + 1] != ']') {
      ++j;
      hi = next_code_point(glob, j);
      if (hi < lo) {
        return std::unexpected(
            fill("invalid range; '{}' > '{}'", {code_point_text(lo), code_point_text(hi)}));
      }
    }
    ranges.push_back({lo, hi});
  }
  i = j;

  if (literal_separator && !negated) {
    // The separator is never one of the class's characters.
    std::vector<Range> kept;
    for (const Range& r : ranges) {
      // A range that spans "/" is split around it: "[.-9]" (0x2E to 0x39) becomes 0x2E alone plus
      // 0x30 to 0x39, and "[/]" leaves nothing.
      if (r.lo <= U'/' && U'/' <= r.hi) {
        if (r.lo < U'/') kept.push_back({r.lo, U'/' - 1});
        if (r.hi > U'/') kept.push_back({U'/' + 1, r.hi});
      } else {
        kept.push_back(r);
      }
    }
    ranges = std::move(kept);
    if (ranges.empty()) {
      // With nothing left, a class that no character matches is emitted, so the glob cannot match
      // at this point.
      out += "[^\\x{0}-" + hex_escape(max_code_point) + "]";
      return {};
    }
  }
  out += negated ? "[^" : "[";
  for (const Range& r : ranges) {
    // Endpoints are hex-escaped, so a "]", "\" or "-" from the glob stays a plain member.
    out += hex_escape(r.lo);
    if (r.hi != r.lo) out += "-" + hex_escape(r.hi);
  }
  // In a negated class "/" joins the excluded set, so "[!a]" does not match "/".
  if (negated && literal_separator) out += "/";
  out += "]";
  return {};
}

std::expected<std::string, std::string> translate(std::string_view glob, bool literal_separator) {
  // one stands for "?" and run for a plain "*"; the s flag lets "." take a newline too.
  const std::string_view one = literal_separator ? "[^/]" : "(?s:.)";
  const std::string_view run = literal_separator ? "[^/]*" : "(?s:.*)";
  std::string out;
  int depth = 0;  // open alternative groups
  std::size_t i = 0;
  while (i < glob.size()) {
    const char c = glob[i];
    if (c == '*') {
      // "**" is special only as a whole path component, at the start or after "/" and followed by
      // "/" or the end; "a**" is two ordinary stars.
      const bool starts_component = i == 0 || glob[i - 1] == '/';
      if (starts_component && i + 1 < glob.size() && glob[i + 1] == '*' &&
          (i + 2 == glob.size() || glob[i + 2] == '/')) {
        if (i + 2 == glob.size()) {
          out += "(?s:.*)";  // "**" at the end: everything below
          i += 2;
        } else {
          out += "(?s:.*/)?";  // "**/": any number of leading folders, none included
          i += 3;
        }
        continue;
      }
      out += run;
      ++i;
    } else if (c == '?') {
      out += one;
      ++i;
    } else if (c == '[') {
      if (auto r = translate_class(glob, i, literal_separator, out); !r) return std::unexpected(r.error());
    } else if (c == '{') {
      out += "(?:";
      ++depth;
      ++i;
    } else if (c == ',' && depth > 0) {
      out += "|";
      ++i;
    } else if (c == '}' && depth > 0) {
      out += ")";
      --depth;
      ++i;
    } else {
      append_literal(out, next_code_point(glob, i));
    }
  }
  if (depth > 0) return std::unexpected(std::string("unclosed alternate group; missing '}'"));
  return out;
}

}  // namespace

// Copies of the matcher share one compiled RE2, and RE2's own message is returned instead of being
// logged.
std::expected<GlobMatcher, std::string> GlobMatcher::compile(std::string_view glob, bool literal_separator) {
  auto translated = translate(glob, literal_separator);
  if (!translated) return std::unexpected(std::move(translated.error()));
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(false);
  options.set_never_capture(true);
  auto re = std::make_shared<const RE2>(*translated, options);
  if (!re->ok()) return std::unexpected(re->error());
  return GlobMatcher(std::move(re));
}

// FullMatch anchors both ends, so "*.h" does not match "a.hpp".
bool GlobMatcher::matches(std::string_view path) const { return RE2::FullMatch(path, *re_); }

std::string prepare_glob(std::string_view glob) {
  std::string out(trim_white_space(glob));
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  if (!out.empty() && out.find('/') == std::string::npos) out.insert(0, "**/");
  return out;
}

}  // namespace vexlo
