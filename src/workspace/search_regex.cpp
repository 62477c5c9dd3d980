#include "workspace/search_regex.h"

#include <re2/re2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

namespace vexlo {
namespace {

// Unicode meanings of the Perl classes, as RE2 class bodies.
constexpr std::string_view word_body = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\p{Nl}\\x{200C}\\x{200D}";
constexpr std::string_view digit_body = "\\p{Nd}";
constexpr std::string_view space_body =
    "\\t\\n\\x{B}\\f\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}";

// The same sets for ICU, which can intersect and subtract them.
constexpr std::string_view word_set = "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\p{Nl}\\u200C\\u200D]";
constexpr std::string_view digit_set = "[\\p{Nd}]";
constexpr std::string_view space_set = "[\\p{White_Space}]";

// The compiled program is counted in RE2 instructions of 8 bytes each.
constexpr int max_program_instructions = static_cast<int>(max_regex_program_bytes / 8);
// RE2's one memory budget: two thirds for the forward program and its two
// lazy automata, one third for the reverse program and its automaton. The
// reverse program may hold (budget / 3) / 32 instructions, so 13 MiB lets
// both programs reach the limit above, which is then checked exactly.
constexpr std::int64_t regex_max_mem = 13 << 20;

std::string_view body_of(char c) {
  switch (c) {
    case 'w': return word_body;
    case 'd': return digit_body;
    default: return space_body;
  }
}

std::string_view set_of(char c) {
  switch (c) {
    case 'w': return word_set;
    case 'd': return digit_set;
    default: return space_set;
  }
}

std::size_t code_point_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  return i + len > s.size() ? s.size() - i : len;
}

// Copies an escape that is not a Perl class ("\p{…}", "\x{…}", "\n", "\\" …)
// starting at s[i] (the backslash) and moves i past it.
void copy_escape(std::string_view s, std::size_t& i, std::string& out) {
  out.push_back('\\');
  ++i;
  if (i >= s.size()) return;
  const char c = s[i];
  if ((c == 'p' || c == 'P' || c == 'x') && i + 1 < s.size() && s[i + 1] == '{') {
    const std::size_t close = s.find('}', i + 1);
    const std::size_t end = close == std::string_view::npos ? s.size() : close + 1;
    out.append(s.substr(i, end - i));
    i = end;
    return;
  }
  const std::size_t len = code_point_length(s, i);
  out.append(s.substr(i, len));
  i += len;
}

std::string utf8_of(UChar32 c) {
  std::string out;
  icu::UnicodeString(c).toUTF8String(out);
  return out;
}

std::string hex_escape(UChar32 c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex;
  auto v = static_cast<std::uint32_t>(c);
  do {
    hex.insert(hex.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "\\x{" + hex + "}";
}

// [^ rest \W …]: the characters of every negated class's set that are not in
// `rest`, as an explicit class.
std::expected<std::string, std::string> subtract_class(std::string_view rest, const std::vector<char>& negated,
                                                       bool case_insensitive) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(0, 0x10FFFF);
  for (char c : negated) {
    const std::string_view pattern = set_of(c);
    icu::UnicodeSet part(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
                         status);
    if (U_FAILURE(status)) return std::unexpected(std::string("Unicode class tables unavailable"));
    set.retainAll(part);
  }
  std::unique_ptr<RE2> rest_re;
  if (!rest.empty()) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(!case_insensitive);
    rest_re = std::make_unique<RE2>("[" + std::string(rest) + "]", options);
    if (!rest_re->ok()) return std::unexpected(rest_re->error());
  }
  std::string out = "[";
  bool any = false;
  const int32_t count = set.getRangeCount();
  for (int32_t r = 0; r < count; ++r) {
    const UChar32 end = set.getRangeEnd(r);
    UChar32 run_start = -1;
    for (UChar32 c = set.getRangeStart(r); c <= end + 1; ++c) {
      const bool keep = c <= end && !(c >= 0xD800 && c <= 0xDFFF) &&
                        (rest_re == nullptr || !RE2::FullMatch(utf8_of(c), *rest_re));
      if (keep && run_start < 0) run_start = c;
      if (!keep && run_start >= 0) {
        out += hex_escape(run_start);
        if (c - 1 != run_start) out += "-" + hex_escape(c - 1);
        run_start = -1;
        any = true;
      }
    }
  }
  if (!any) return std::string("[^\\x{0}-\\x{10FFFF}]");
  return out + "]";
}

// A class starting at pattern[i] (the "["); appends its rewritten form and
// moves i past its "]". An unterminated class is copied as it stands, for RE2
// to report.
std::expected<void, std::string> rewrite_class(std::string_view s, std::size_t& i, bool case_insensitive,
                                               std::string& out) {
  const std::size_t start = i;
  std::size_t j = i + 1;
  bool negated = false;
  if (j < s.size() && s[j] == '^') {
    negated = true;
    ++j;
  }
  std::string rest;
  std::vector<char> negated_classes;
  bool first = true;
  for (;;) {
    if (j >= s.size()) {
      out.append(s.substr(start));
      i = s.size();
      return {};
    }
    const char c = s[j];
    if (c == ']' && !first) {
      ++j;
      break;
    }
    first = false;
    if (c == '[' && j + 1 < s.size() && s[j + 1] == ':') {
      const std::size_t close = s.find(":]", j + 2);
      if (close != std::string_view::npos) {
        rest.append(s.substr(j, close + 2 - j));
        j = close + 2;
        continue;
      }
    }
    if (c == '\\' && j + 1 < s.size()) {
      const char d = s[j + 1];
      if (d == 'w' || d == 'd' || d == 's') {
        rest.append(body_of(d));
        j += 2;
        continue;
      }
      if (d == 'W' || d == 'D' || d == 'S') {
        negated_classes.push_back(static_cast<char>(d - 'A' + 'a'));
        j += 2;
        continue;
      }
      copy_escape(s, j, rest);
      continue;
    }
    const std::size_t len = code_point_length(s, j);
    rest.append(s.substr(j, len));
    j += len;
  }
  i = j;

  if (negated_classes.empty()) {
    out += negated ? "[^" : "[";
    out += rest;
    out += "]";
  } else if (!negated) {
    // A union: the listed characters or anything outside a Perl class.
    out += "(?:";
    bool bar = false;
    if (!rest.empty()) {
      out += "[" + rest + "]";
      bar = true;
    }
    for (char c : negated_classes) {
      if (bar) out += "|";
      out += "[^";
      out += body_of(c);
      out += "]";
      bar = true;
    }
    out += ")";
  } else {
    auto cls = subtract_class(rest, negated_classes, case_insensitive);
    if (!cls) return std::unexpected(std::move(cls.error()));
    out += *cls;
  }
  return {};
}

std::expected<std::string, std::string> rewrite(std::string_view s, bool case_insensitive) {
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      const char d = s[i + 1];
      if (d == 'w' || d == 'd' || d == 's') {
        out += "[";
        out += body_of(d);
        out += "]";
        i += 2;
      } else if (d == 'W' || d == 'D' || d == 'S') {
        out += "[^";
        out += body_of(static_cast<char>(d - 'A' + 'a'));
        out += "]";
        i += 2;
      } else if (d == 'A' || d == 'z') {
        // Each line is a text of its own: its start and end are the text's.
        out += d == 'A' ? "(?m:^)" : "(?m:$)";
        i += 2;
      } else if (d == 'Q') {
        // Quoted text runs to "\E" (or the end) and is copied untouched.
        const std::size_t end = s.find("\\E", i + 2);
        const std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
        out.append(s.substr(i, stop - i));
        i = stop;
      } else {
        copy_escape(s, i, out);
      }
    } else if (c == '[') {
      if (auto r = rewrite_class(s, i, case_insensitive, out); !r) return std::unexpected(r.error());
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::expected<std::unique_ptr<RE2>, std::string> compile_search_regex(std::string_view pattern,
                                                                       bool case_insensitive) {
  auto rewritten = rewrite(pattern, case_insensitive);
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!case_insensitive);
  options.set_never_nl(true);
  options.set_never_capture(true);
  options.set_max_mem(regex_max_mem);
  auto re = std::make_unique<RE2>("(?m)" + *rewritten, options);
  if (!re->ok()) {
    // Describe the fault in the pattern's own terms, without the prefix.
    const RE2 plain(*rewritten, options);
    return std::unexpected(plain.ok() ? re->error() : plain.error());
  }
  if (re->ProgramSize() > max_program_instructions) {
    return std::unexpected(std::string("pattern too large - compile failed"));
  }
  const int reverse = re->ReverseProgramSize();
  if (reverse < 0 || reverse > max_program_instructions) {
    return std::unexpected(std::string("pattern too large - reverse compile failed"));
  }
  return re;
}

}  // namespace vexlo
