#pragma once
// Semantic versions (SemVer 2.0.0): parsing and precedence. Pre-release
// identifiers count; build metadata is accepted and ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated pre-release identifiers; empty for a release.
  std::vector<std::string> pre;
};

// Nullopt unless `text` is exactly a version by the grammar of SemVer 2.0.0
// (no "v" prefix, no leading zeros in numbers, no white space).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace vexlo
