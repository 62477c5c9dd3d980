#include "workspace/ignore_rules.h"

namespace vexlo {

std::vector<IgnoreRule> parse_ignore_file(std::string_view) { return {}; }

IgnoreVerdict match_ignore_rules(const std::vector<IgnoreRule>&, std::u32string_view, bool) {
  return IgnoreVerdict::none;
}

bool wildmatch_path(std::u32string_view pattern, std::u32string_view text) { return pattern == text; }

std::u32string to_chars32(std::string_view bytes) { return std::u32string(bytes.begin(), bytes.end()); }

}  // namespace vexlo
