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

// Compiles `pattern` for matching inside single lines of a text: "^" and "$"
// (like \A and \z) match at line boundaries and no match ever contains a line
// feed. RE2's
// ASCII-only \w, \d, \s and their negations (outside and inside classes) are
// rewritten to their Unicode meanings first; \b stays an ASCII word boundary.
// The error is the engine's description of the fault.
std::expected<std::unique_ptr<re2::RE2>, std::string> compile_search_regex(std::string_view pattern,
                                                                           bool case_insensitive);

// A text that every match of `pattern` (matched with letter case) contains,
// so a search may look for it first and run the expression only on the lines
// that hold it; empty when none is known. It is the longest run of plain
// characters found outside groups, classes and repetitions; a pattern with an
// alternative at its top level or a case-folding flag has none.
std::string required_text(std::string_view pattern);

}  // namespace vexlo
