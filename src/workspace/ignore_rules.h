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

// The memory a rule holds, as the walk counts it.
inline std::size_t ignore_rule_bytes(const IgnoreRule& rule) {
  return sizeof(IgnoreRule) + rule.pattern.size() * sizeof(char32_t);
}

// The verdict of the last rule of `rules` that matches `relative` (a path
// below the rules' folder, names joined with "/", no leading or trailing "/").
IgnoreVerdict match_ignore_rules(const std::vector<IgnoreRule>& rules, std::u32string_view relative, bool is_folder);

// git's wildmatch with "/"-aware wild cards, on characters.
bool wildmatch_path(std::u32string_view pattern, std::u32string_view text);

// Text as characters; a byte that is not part of valid UTF-8 becomes
// U+DC00 + byte, so it can only match itself.
std::u32string to_chars32(std::string_view bytes);
// The same, appended to `out`.
void append_chars32(std::string_view bytes, std::u32string& out);

}  // namespace vexlo
