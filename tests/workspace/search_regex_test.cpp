#include "workspace/search_regex.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace vexlo {
namespace {

struct RegexCase {
  std::string pattern;
  std::string line;
  bool matches;
  bool case_insensitive = false;
};

bool matches(const std::string& pattern, const std::string& text, bool ci) {
  auto re = compile_search_regex(pattern, ci);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error());
  return re && RE2::PartialMatch(text, **re);
}

TEST(SearchRegex, PerlClassesAreUnicode) {
  const RegexCase cases[] = {
      {"^\\w+$", "çalışma", true},
      {"^\\w+$", "日本語", true},
      {"^\\w+$", "a-b", false},
      {"^\\W$", "-", true},
      {"^\\W$", "ş", false},
      {"^\\d+$", "٣٤", true},  // Arabic-Indic digits
      {"^\\D$", "٣", false},
      {"a\\sb", "a\u00A0b", true},
      {"a\\sb", "a\u3000b", true},
      {"a\\Sb", "a\u2003b", false},
      // Inside classes.
      {"^[\\w.]+$", "dosya.ünite", true},
      {"^[\\d,]+$", "١,٢", true},
      {"^[^\\w]$", "ğ", false},
      {"^[^\\d]$", "٣", false},
      // Negated classes inside a class: a union in a positive class ...
      {"^[a\\W]+$", "a-a", true},
      {"^[a\\W]+$", "ab", false},
      {"^[\\W\\d]+$", "-٣", true},
      // ... and a difference in a negated one: white space but no line end.
      {"^a[^\\S\\r]b$", "a\u2003b", true},
      {"^a[^\\S\\r]b$", "a\rb", false},
      {"^a[^\\S\\r]b$", "axb", false},
      {"^[^\\W_]+$", "ab_c", false},
      {"^[^\\W_]+$", "abç", true},
      {"^[^\\W\\d]+$", "ab٣", false},
      {"^[^\\W\\d]+$", "abç", true},
      // Escaped backslashes and quoted text are left alone.
      {"a\\\\w", "a\\w", true},
      {"\\Q\\w\\E", "\\w", true},
      {"\\Q\\w\\E", "x", false},
      {"[\\\\w]", "\\", true},
      {"[\\]\\w]", "]", true},
      {"\\p{Greek}\\w", "αβ", true},
      {"[[:alpha:]\\d]+", "ab12", true},
      // \b stays an ASCII word boundary.
      {"\\bcat\\b", "a cat here", true},
      {"\\bkedi\\b", "çkedi", true},
  };
  for (const RegexCase& c : cases) EXPECT_EQ(matches(c.pattern, c.line, c.case_insensitive), c.matches) << c.pattern << " ~ " << c.line;
}

TEST(SearchRegex, LinesAndCase) {
  const RegexCase cases[] = {
      {"foo", "FOO", false},
      {"foo", "FOO", true, true},
      {"ç", "Ç", true, true},
      {"^b", "a\nb", true},       // "^" at a line start
      {"a$", "a\nb", true},       // "$" at a line end
      {"x$", "x\r", false},       // a carriage return is part of the line
      {"a.b", "a\nb", false},     // no match holds a line feed
      {"a\\sb", "a\nb", false},
      {"a[^x]b", "a\nb", false},
      {"a\\nb", "a\nb", false},
      {"(?s)a.b", "a\nb", false},
      {"\\Ab", "a\nb", true},     // each line is a text of its own
      {"a\\z", "a\nb", true},
      {"", "anything", true},
  };
  for (const RegexCase& c : cases) EXPECT_EQ(matches(c.pattern, c.line, c.case_insensitive), c.matches) << c.pattern << " ~ " << c.line;
}

TEST(SearchRegex, RefusedPatterns) {
  const std::pair<std::string, std::string> cases[] = {
      {"(abc", "missing ): (abc"},
      {"a)", "unexpected ): a)"},
      {"(?<=a)b", "invalid perl operator: (?<"},
      {"(a)\\1", "invalid escape sequence: \\1"},
      {"[z-a]", "invalid character class range: z-a"},
      {"a{1001}", "invalid repetition size: {1001}"},
  };
  for (const auto& [pattern, fault] : cases) {
    auto re = compile_search_regex(pattern, false);
    ASSERT_FALSE(re.has_value()) << pattern;
    EXPECT_EQ(re.error(), fault) << pattern;
  }
}

TEST(SearchRegex, CompiledSizeIsBounded) {
  // Each letter class compiles to about 1,200 instructions of 8 bytes: 100 of
  // them stay below 1 MiB, 120 pass it (and a long run of counted repetitions
  // is refused as well).
  EXPECT_TRUE(compile_search_regex("\\pL{100}", false).has_value());
  for (const char* big : {"\\pL{120}", "\\w{200}", "(\\pL{10}){20}", "[\\p{L}\\p{N}]{1000}"}) {
    auto re = compile_search_regex(big, false);
    ASSERT_FALSE(re.has_value()) << big;
    EXPECT_TRUE(re.error().starts_with("pattern too large")) << big << ": " << re.error();
  }
}

TEST(RequiredText, TheLongestPlainRunEveryMatchHolds) {
  const std::pair<std::string, std::string> cases[] = {
      {"rareNeedle\\(\\d+\\)", "rareNeedle("},
      {"\\w+Sync\\(\\s*path", "Sync("},
      {"PTHREAD_MUTEX_INITIALIZER", "PTHREAD_MUTEX_INITIALIZER"},
      {"abc*de", "ab"},        // a repeated character may be absent
      {"abc?", "ab"},
      {"abc+de", "abc"},       // ... or more than once: the run ends with it
      {"xabc{0,2}", "xab"},
      {"xabc{2}de", "xabc"},
      {"ab{,2}x", ",2"},       // not a repetition: text, after a break
      {"\\Qa.b*\\E*c", "a.b"},
      {"\\x41bc", "bc"},
      {"\\101bc", "bc"},      // an octal code
      {"\\pLabc\\p{Greek}", "abc"},
      {"a[bcd]efg", "efg"},
      {"[]x]yz", "yz"},
      {"(?:foo|bar)bazz", "bazz"},
      {"x(a|b)y", "x"},
      {"^\u00e7al\u0131\u015f$", "\u00e7al\u0131\u015f"},
      {"a.b", "a"},
      {"foo|bar", ""},          // an alternative at the top
      {"(?i)foo", ""},          // folded case
      {"foo(?i:bar)", ""},
      {"(?s:.)", ""},
      {"\\d+", ""},
  };
  for (const auto& [pattern, text] : cases) EXPECT_EQ(required_text(pattern), text) << pattern;
}

}  // namespace
}  // namespace vexlo
