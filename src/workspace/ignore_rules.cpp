#include "workspace/ignore_rules.h"

#include <algorithm>
#include <cstdint>

namespace vexlo {
namespace {

enum Match { no_match = 0, match = 1, abort_all = -1, abort_to_double_star = -2 };

bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_alpha(char32_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
bool is_ascii_print(char32_t c) { return c >= 0x20 && c < 0x7f; }
bool is_ascii_space(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); }

// The [:name:] classes of bracket expressions (ASCII, as in the C locale).
// -1 for a name that is no class.
int class_matches(std::u32string_view name, char32_t c) {
  if (name == U"alnum") return is_ascii_alpha(c) || is_ascii_digit(c);
  if (name == U"alpha") return is_ascii_alpha(c);
  if (name == U"blank") return c == U' ' || c == U'\t';
  if (name == U"cntrl") return c < 0x20 || c == 0x7f;
  if (name == U"digit") return is_ascii_digit(c);
  if (name == U"graph") return c > 0x20 && c < 0x7f;
  if (name == U"lower") return is_ascii_lower(c);
  if (name == U"print") return is_ascii_print(c);
  if (name == U"punct") return c > 0x20 && c < 0x7f && !is_ascii_alpha(c) && !is_ascii_digit(c);
  if (name == U"space") return is_ascii_space(c);
  if (name == U"upper") return is_ascii_upper(c);
  if (name == U"xdigit") return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
  return -1;
}

// git's wildmatch with WM_PATHNAME, on characters. The pattern never holds
// U+0000 (rules with it are dropped), so 0 marks "past the end". A `counted`
// match counts each of its steps towards `stop`, whose "true" aborts it
// whole; an uncounted one (a small match, counted at once) runs without.
template <bool counted>
class Wild {
 public:
  Wild(std::u32string_view pattern, std::u32string_view text, MatchStop* stop) : p_(pattern), t_(text), stop_(stop) {}

  int run(std::size_t pi, std::size_t ti) const {
    for (; pi < p_.size(); ++pi, ++ti) {
      if (stepped()) return abort_all;
      char32_t p_ch = p_[pi];
      const char32_t t_ch = text_at(ti);
      if (ti >= t_.size() && p_ch != U'*') return abort_all;
      switch (p_ch) {
        case U'\\':
          p_ch = pattern_at(++pi);
          if (p_ch == 0) return no_match;  // a lone "\" at the end matches nothing
          if (t_ch != p_ch) return no_match;
          continue;
        case U'?':
          if (t_ch == U'/') return no_match;
          continue;
        case U'*': {
          const int r = star(pi, ti);
          if (r == continue_after_slash) {
            // "*/": the star took the rest of this name; go on after the slash.
            pi = next_pi_;
            ti = next_ti_;
            continue;
          }
          return r;
        }
        case U'[': {
          const int r = bracket(pi, t_ch);
          if (r != match) return r;
          pi = next_pi_;
          continue;
        }
        default:
          if (t_ch != p_ch) return no_match;
          continue;
      }
    }
    return ti < t_.size() ? no_match : match;
  }

 private:
  static constexpr int continue_after_slash = 2;

  char32_t pattern_at(std::size_t i) const { return i < p_.size() ? p_[i] : 0; }
  char32_t text_at(std::size_t i) const { return i < t_.size() ? t_[i] : 0; }
  // Counts `steps` more where the match is counted; whether to stop.
  bool stepped(std::size_t steps = 1) const {
    if constexpr (counted) {
      return stop_->step(steps);
    } else {
      return false;
    }
  }
  // The first "/" of the text from `ti`, its search counted as steps.
  std::size_t slash_from(std::size_t ti) const {
    const std::size_t slash = t_.find(U'/', ti);
    stepped((slash == std::u32string_view::npos ? t_.size() : slash) - std::min(ti, t_.size()));
    return slash;
  }

  int star(std::size_t pi, std::size_t ti) const {
    bool match_slash = false;
    std::size_t next = pi + 1;
    if (pattern_at(next) == U'*') {
      const std::size_t first = pi;
      while (pattern_at(next) == U'*') ++next;
      const bool starts_name = first == 0 || p_[first - 1] == U'/';
      const char32_t after = pattern_at(next);
      if (starts_name && (after == 0 || after == U'/' || (after == U'\\' && pattern_at(next + 1) == U'/'))) {
        // "**/" may also stand for no folder at all.
        if (after == U'/' && run(next + 1, ti) == match) return match;
        match_slash = true;
      }
    }
    if (next >= p_.size()) {
      // A trailing "**" takes everything, a trailing "*" the rest of one name.
      if (!match_slash && slash_from(ti) != std::u32string_view::npos) return no_match;
      return match;
    }
    if (!match_slash && p_[next] == U'/') {
      const std::size_t slash = slash_from(ti);
      if (slash == std::u32string_view::npos) return no_match;
      next_pi_ = next;
      next_ti_ = slash;
      return continue_after_slash;
    }
    for (std::size_t at = ti; at < t_.size(); ++at) {
      if (stepped()) return abort_all;
      const int r = run(next, at);
      if (r != no_match) {
        if (!match_slash || r != abort_to_double_star) return r;
      } else if (!match_slash && t_[at] == U'/') {
        return abort_to_double_star;
      }
    }
    return abort_all;
  }

  // Matches one character against the bracket expression at `pi`; on a match
  // next_pi_ is its closing "]".
  int bracket(std::size_t pi, char32_t t_ch) const {
    char32_t p_ch = pattern_at(++pi);
    if (p_ch == U'^') p_ch = U'!';
    const bool negated = p_ch == U'!';
    if (negated) p_ch = pattern_at(++pi);
    char32_t prev_ch = 0;
    bool matched = false;
    do {
      if (p_ch == 0 || stepped()) return abort_all;
      if (p_ch == U'\\') {
        p_ch = pattern_at(++pi);
        if (p_ch == 0) return abort_all;
        if (t_ch == p_ch) matched = true;
      } else if (p_ch == U'-' && prev_ch != 0 && pattern_at(pi + 1) != 0 && pattern_at(pi + 1) != U']') {
        p_ch = pattern_at(++pi);
        if (p_ch == U'\\') {
          p_ch = pattern_at(++pi);
          if (p_ch == 0) return abort_all;
        }
        if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
        p_ch = 0;  // a range does not start another
      } else if (p_ch == U'[' && pattern_at(pi + 1) == U':') {
        const std::size_t name_start = pi + 2;
        std::size_t end = name_start;
        while (pattern_at(end) != 0 && pattern_at(end) != U']') ++end;
        if (pattern_at(end) == 0 || stepped(end - name_start)) return abort_all;
        if (end == name_start || p_[end - 1] != U':') {
          // No ":]": the "[" is an ordinary member.
          if (t_ch == U'[') matched = true;
        } else {
          const int r = class_matches(p_.substr(name_start, end - 1 - name_start), t_ch);
          if (r < 0) return abort_all;
          if (r > 0) matched = true;
          pi = end;
          p_ch = 0;
        }
      } else if (t_ch == p_ch) {
        matched = true;
      }
      prev_ch = p_ch;
      p_ch = pattern_at(++pi);
    } while (p_ch != U']');
    if (matched == negated || t_ch == U'/') return no_match;
    next_pi_ = pi;
    return match;
  }

  std::u32string_view p_;
  std::u32string_view t_;
  MatchStop* stop_;  // null where uncounted
  mutable std::size_t next_pi_ = 0;
  mutable std::size_t next_ti_ = 0;
};

// Drops trailing spaces that no backslash escapes (git keeps tabs).
void trim_trailing_spaces(std::u32string& line) {
  std::size_t keep = line.size();
  std::size_t last_space = std::u32string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == U' ') {
      if (last_space == std::u32string::npos) last_space = i;
      continue;
    }
    if (line[i] == U'\\') {
      if (++i == line.size()) return;
    }
    last_space = std::u32string::npos;
  }
  if (last_space != std::u32string::npos) keep = last_space;
  line.resize(keep);
}

}  // namespace

std::u32string to_chars32(std::string_view bytes) {
  std::u32string out;
  append_chars32(bytes, out);
  return out;
}

void append_chars32(std::string_view bytes, std::u32string& out) {
  out.reserve(out.size() + bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<std::uint8_t>(bytes[i]);
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, c = b0 & 0x07, min = 0x10000;
    }
    bool ok = len != 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (b & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(c);
      i += len;
    } else {
      out.push_back(0xDC00 + b0);
      ++i;
    }
  }
}

bool MatchStop::ask() {
  if (!stopped_ && stop_) stopped_ = stop_();
  // Once stopped, every step comes here and says so.
  left_ = stopped_ ? 0 : match_steps_per_check;
  return stopped_;
}

bool wildmatch_path(std::u32string_view pattern, std::u32string_view text) {
  return Wild<false>(pattern, text, nullptr).run(0, 0) == match;
}

std::vector<IgnoreRule> parse_ignore_file(std::string_view text, std::size_t max_bytes) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<IgnoreRule> rules;
  std::size_t bytes = 0;
  std::size_t start = 0;
  while (start < text.size() && bytes <= max_bytes) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (raw.empty() || raw.front() == '#') continue;
    std::u32string line = to_chars32(raw);
    if (line.find(U'\0') != std::u32string::npos) continue;
    trim_trailing_spaces(line);

    IgnoreRule rule;
    std::u32string_view p = line;
    if (p.starts_with(U'!')) {
      rule.negated = true;
      p.remove_prefix(1);
    }
    if (p.ends_with(U'/')) {
      rule.folder_only = true;
      p.remove_suffix(1);
    }
    rule.anchored = p.find(U'/') != std::u32string_view::npos;
    if (p.starts_with(U'/')) p.remove_prefix(1);
    if (p.empty()) continue;
    rule.pattern = p;
    bytes += ignore_rule_bytes(rule);
    rules.push_back(std::move(rule));
  }
  return rules;
}

bool has_too_many_stars(const IgnoreRule& rule) {
  return static_cast<std::size_t>(std::ranges::count(rule.pattern, U'*')) > max_rule_stars;
}

IgnoreVerdict match_ignore_rules(const std::vector<IgnoreRule>& rules, std::u32string_view relative, bool is_folder) {
  const std::function<bool()> never;
  MatchStop stop(never);
  return match_ignore_rules(rules, relative, is_folder, stop);
}

IgnoreVerdict match_ignore_rules(const std::vector<IgnoreRule>& rules, std::u32string_view relative, bool is_folder,
                                 MatchStop& stop) {
  const std::size_t slash = relative.rfind(U'/');
  const std::u32string_view name = slash == std::u32string_view::npos ? relative : relative.substr(slash + 1);
  for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
    if (it->folder_only && !is_folder) {
      if (stop.step()) return IgnoreVerdict::none;
      continue;
    }
    const std::u32string_view text = it->anchored ? relative : name;
    // A match without "**" takes some steps per pattern character and place
    // of the text: a small one is counted so at once and runs without
    // counting, a larger one counts each step it takes. Each "**/" may also
    // stand for no folder, trying the rest of the pattern twice: the steps of
    // a pattern holding "**" grow with their number beyond any such product,
    // so it always counts each step.
    const std::size_t cost = (it->pattern.size() + 1) * (text.size() + 1);
    bool matched = false;
    if (cost <= match_steps_per_check && it->pattern.find(U"**") == std::u32string::npos) {
      if (stop.step(cost)) return IgnoreVerdict::none;
      matched = Wild<false>(it->pattern, text, nullptr).run(0, 0) == match;
    } else {
      matched = Wild<true>(it->pattern, text, &stop).run(0, 0) == match;
      if (stop.stopped()) return IgnoreVerdict::none;
    }
    if (matched) return it->negated ? IgnoreVerdict::include : IgnoreVerdict::ignore;
  }
  return IgnoreVerdict::none;
}

}  // namespace vexlo
