/*
 * Parses version text into SemVer values and ranks two of them. parse_semver first cuts off and
 * checks the build metadata after the first '+'. It then splits the rest at the first '-' into the
 * core and the pre-release, and requires the core to be exactly three numbers separated by dots.
 * compare_semver compares major, minor and patch, then the pre-release identifiers pair by pair
 * through compare_identifiers.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace vexlo {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric identifier: digits without a leading zero (unless it is "0").
bool is_number(std::string_view s) { return is_digits(s) && (s.size() == 1 || s[0] != '0'); }

// Accepts only canonical numbers, and from_chars reports a value past 2^64-1 as out of range, so
// such a core number makes the whole version invalid.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!is_number(s)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always yields at least one part: "" gives one empty part and "1..2" gives "1", "" and "2", so
// the callers reject empty identifiers through is_identifier or parse_number.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Pre-release numbers reaching here have no leading zero, which keeps the length test sound. A
// numeric identifier ranks below an alphanumeric one, so "1" < "alpha". std::string::compare may
// return any negative or positive value, which the caller folds to -1 or 1.
int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_number = is_digits(a), b_number = is_digits(b);
  if (a_number && b_number) {
    // Without leading zeros the longer number is the larger one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b);
}

int order(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // The '+' is handled first, so a '-' inside build metadata, as in 1.0.0+build-7, is never read
  // as a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split_dots(text.substr(plus + 1))) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view core = text;
  std::optional<std::string_view> pre;
  // Only the first '-' splits, so 1.0.0-rc-1 has the single pre-release identifier "rc-1", since
  // identifiers may hold hyphens.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
  }
  const auto numbers = split_dots(core);
  if (numbers.size() != 3) return std::nullopt;
  SemVer v;
  const auto major = parse_number(numbers[0]), minor = parse_number(numbers[1]), patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (pre) {
    for (auto part : split_dots(*pre)) {
      // A numeric identifier such as "01" fails, while "0a" passes as an alphanumeric one.
      if (!is_identifier(part) || (is_digits(part) && !is_number(part))) return std::nullopt;
      v.pre.emplace_back(part);
    }
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifiers(a.pre[i], b.pre[i])) return c < 0 ? -1 : 1;
  }
  // When one list is a prefix of the other, the longer list ranks higher: 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return order(a.pre.size(), b.pre.size());
}

}  // namespace vexlo
