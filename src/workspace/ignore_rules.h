#pragma once
// Ignore files (.gitignore, .ignore, .git/info/exclude) with git's semantics:
// "#" comments, "\" escapes, trailing blanks dropped unless escaped, "!"
// negation, a trailing "/" for folders only, a "/" at the start or in the
// middle anchoring the pattern to the file's folder (otherwise it matches a
// name at any depth), "*" and "?" never crossing "/", "[...]" and "[!...]"
// classes with ranges and [:name:] classes, "**" across folders. Within one
// file the last matching rule wins. Matching is case-sensitive and works on
// characters (a name that is not UTF-8 keeps its odd bytes as themselves).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

struct IgnoreRule {
  std::u32string pattern;  // without "!", the anchoring "/" and the trailing "/"
  bool negated = false;    // "!pattern": a match re-includes
  bool folder_only = false;
  bool anchored = false;  // matched against the whole path below the file's folder
};

enum class IgnoreVerdict { none, ignore, include };

// The rules of one ignore file's text, in file order. Stops after the rule
// that takes their memory (ignore_rule_bytes) past `max_bytes`.
std::vector<IgnoreRule> parse_ignore_file(std::string_view text,
                                          std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The most "*" one rule may hold: a match goes one call deeper for each, so
// a rule of many would overflow the stack of the thread matching it.
inline constexpr std::size_t max_rule_stars = 256;
// Whether `rule` holds more "*" than that.
bool has_too_many_stars(const IgnoreRule& rule);

// The memory a rule holds, as the walk counts it.
inline std::size_t ignore_rule_bytes(const IgnoreRule& rule) {
  return sizeof(IgnoreRule) + rule.pattern.size() * sizeof(char32_t);
}

// A caller's stop, asked while rules are matched once every
// `match_steps_per_check` steps (a pattern character tried at a place of the
// path): one name matched against many rules, or long ones, costs their
// characters times its length, so only a stop asked within the match ends it
// in time. A rule whose pattern's length times the path's is within the steps
// of one ask is counted so before it is matched, a longer one step by step.
// Once the stop says true, every match ends at once.
inline constexpr std::uint32_t match_steps_per_check = 16384;
class MatchStop {
 public:
  // An empty `stop` is never asked; `stop` outlives this.
  explicit MatchStop(const std::function<bool()>& stop) : stop_(stop) {}

  // Counts `steps` more; whether the stop has said true.
  bool step(std::size_t steps = 1) {
    if (steps < left_) [[likely]] {
      left_ -= static_cast<std::uint32_t>(steps);
      return false;
    }
    return ask();
  }
  bool stopped() const { return stopped_; }

 private:
  // Asks the stop (once it said true, no more) and starts the next count.
  // Out of line: the count's fast path stays small where it is inlined.
  bool ask();

  const std::function<bool()>& stop_;
  // Not std::size_t, so that the compiler knows no write to it changes a
  // pattern's or text's size: the match's loops keep theirs in registers.
  std::uint32_t left_ = match_steps_per_check;
  bool stopped_ = false;
};

// The verdict of the last rule of `rules` that matches `relative` (a path
// below the rules' folder, names joined with "/", no leading or trailing "/").
IgnoreVerdict match_ignore_rules(const std::vector<IgnoreRule>& rules, std::u32string_view relative, bool is_folder);
// The same, asking `stop` as it goes: `none` once it said true
// (stop.stopped()), whatever the rules would have said.
IgnoreVerdict match_ignore_rules(const std::vector<IgnoreRule>& rules, std::u32string_view relative, bool is_folder,
                                 MatchStop& stop);

// git's wildmatch with "/"-aware wild cards, on characters.
bool wildmatch_path(std::u32string_view pattern, std::u32string_view text);

// Text as characters; a byte that is not part of valid UTF-8 becomes
// U+DC00 + byte, so it can only match itself.
std::u32string to_chars32(std::string_view bytes);
// The same, appended to `out`.
void append_chars32(std::string_view bytes, std::u32string& out);

}  // namespace vexlo
