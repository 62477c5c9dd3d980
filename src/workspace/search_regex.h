#pragma once
// The grep tool's regular expressions on RE2: Perl-style syntax with Unicode
// classes, matched line by line, bounded in compiled size.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vexlo {

// A pattern whose compiled program would be larger than this is refused.
inline constexpr std::size_t max_regex_program_bytes = 1'048'576;

// Rewrites the ASCII-only \w, \d, \s of RE2 and their negations \W, \D, \S
// (outside and inside classes) to their Unicode forms. The error describes a
// class that cannot be read (RE2 then reports its own fault).
std::expected<std::string, std::string> rewrite_unicode_classes(std::string_view pattern);

// Compiles `pattern` for matching inside single lines of a text: "^" and "$"
// match at line boundaries and no match ever contains a line feed. The error
// is the engine's description of the fault.
std::expected<std::unique_ptr<re2::RE2>, std::string> compile_search_regex(std::string_view pattern,
                                                                           bool case_insensitive);

}  // namespace vexlo
