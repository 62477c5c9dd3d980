#include "workspace/search_regex.h"

#include <re2/re2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>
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

// The index just past the class that starts at s[i] (the "["), or the end.
std::size_t skip_class(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '^') ++j;
  if (j < s.size() && s[j] == ']') ++j;
  while (j < s.size() && s[j] != ']') {
    if (s[j] == '\\') {
      j += 2;
    } else if (s[j] == '[' && j + 1 < s.size() && s[j + 1] == ':') {
      const std::size_t close = s.find(":]", j + 2);
      j = close == std::string_view::npos ? j + 1 : close + 2;
    } else {
      ++j;
    }
  }
  return j < s.size() ? j + 1 : s.size();
}

// The index just past the group that starts at s[i] (the "("), or the end.
std::size_t skip_group(std::string_view s, std::size_t i) {
  int depth = 0;
  std::size_t j = i;
  while (j < s.size()) {
    const char c = s[j];
    if (c == '\\') {
      if (j + 1 < s.size() && s[j + 1] == 'Q') {
        const std::size_t end = s.find("\\E", j + 2);
        j = end == std::string_view::npos ? s.size() : end + 2;
      } else {
        j += 2;
      }
    } else if (c == '[') {
      j = skip_class(s, j);
    } else {
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return j + 1;
      ++j;
    }
  }
  return s.size();
}

// The index just past the escape that starts at s[i] (the backslash).
std::size_t skip_escape(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size()) return s.size();
  const char d = s[i + 1];
  if ((d == 'p' || d == 'P' || d == 'x') && i + 2 < s.size() && s[i + 2] == '{') {
    const std::size_t close = s.find('}', i + 2);
    return close == std::string_view::npos ? s.size() : close + 1;
  }
  if (d == 'p' || d == 'P') return std::min(s.size(), i + 3);
  if (d == 'x') return std::min(s.size(), i + 4);
  std::size_t j = i + 1;  // an octal code takes up to three digits
  while (j < s.size() && j < i + 4 && s[j] >= '0' && s[j] <= '7') ++j;
  return j > i + 1 ? j : i + 2;
}

// Whether the inline flags of the group at s[i] ("(?flags)" or
// "(?flags:...)") may turn case folding on or off.
bool flags_fold_case(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size() || s[i + 1] != '?') return false;
  for (std::size_t j = i + 2; j < s.size() && s[j] != ':' && s[j] != ')'; ++j) {
    if (s[j] == 'i') return true;
    if (!(std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '-')) return false;
  }
  return false;
}

// A repetition "{n}", "{n,}" or "{n,m}" at s[i]: its minimum and its end.
std::optional<std::pair<unsigned long, std::size_t>> repetition_at(std::string_view s, std::size_t i) {
  const std::size_t close = s.find('}', i);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view body = s.substr(i + 1, close - i - 1);
  const std::size_t comma = body.find(',');
  const std::string_view min = body.substr(0, comma);
  if (min.empty() || min.size() > 4 || min.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  if (comma != std::string_view::npos &&
      body.substr(comma + 1).find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{std::stoul(std::string(min)), close + 1};
}

}  // namespace

std::string required_text(std::string_view s) {
  std::string best;
  std::string run;
  std::size_t last = 0;  // byte length of the run's last character, which a repetition applies to
  const auto end_run = [&](bool drop_last) {
    if (drop_last) run.resize(run.size() - last);
    if (run.size() > best.size()) best = run;
    run.clear();
    last = 0;
  };
  const auto add = [&](std::string_view character) {
    run.append(character);
    last = character.size();
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    switch (c) {
      case '|':
        return {};
      case '\\': {
        const char d = i + 1 < s.size() ? s[i + 1] : '\0';
        if (d == 'Q') {
          const std::size_t stop = s.find("\\E", i + 2);
          const std::size_t quoted_end = stop == std::string_view::npos ? s.size() : stop;
          for (std::size_t j = i + 2; j < quoted_end;) {
            const std::size_t len = code_point_length(s, j);
            if (s[j] == '\n') {
              end_run(false);
            } else {
              add(s.substr(j, len));
            }
            j += len;
          }
          i = stop == std::string_view::npos ? s.size() : stop + 2;
        } else if (d != '\0' && static_cast<unsigned char>(d) < 0x80 && std::ispunct(static_cast<unsigned char>(d))) {
          add(s.substr(i + 1, 1));
          i += 2;
        } else {
          end_run(false);
          i = skip_escape(s, i);
        }
        break;
      }
      case '[':
        end_run(false);
        i = skip_class(s, i);
        break;
      case '(':
        if (flags_fold_case(s, i)) return {};
        end_run(false);
        i = skip_group(s, i);
        break;
      case '*':
      case '?':
        end_run(true);
        ++i;
        break;
      case '+':
        end_run(false);
        ++i;
        break;
      case '{': {
        const auto repetition = repetition_at(s, i);
        end_run(!repetition || repetition->first == 0);
        i = repetition ? repetition->second : i + 1;
        break;
      }
      case '.':
      case '^':
      case '$':
      case ')':
      case ']':
      case '}':
      case '\n':
        end_run(false);
        ++i;
        break;
      default: {
        const std::size_t len = code_point_length(s, i);
        add(s.substr(i, len));
        i += len;
      }
    }
  }
  end_run(false);
  return best;
}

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
