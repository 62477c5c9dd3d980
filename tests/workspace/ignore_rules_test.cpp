#include "workspace/ignore_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

std::u32string u32(std::string_view s) { return to_chars32(s); }

struct WildCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Wildmatch, FollowsGitPathnameRules) {
  const WildCase cases[] = {
      {"foo", "foo", true},
      {"foo", "fo", false},
      {"foo", "foox", false},
      {"*", "foo", true},
      {"*", "foo/bar", false},
      {"*.c", "a.c", true},
      {"*.c", "dir/a.c", false},
      {"foo*", "foobar", true},
      {"*a*b*", "xaybz", true},
      {"*a*b", "xaybz", false},
      {"f?o", "foo", true},
      {"f?o", "f/o", false},
      {"?", "\xC3\xA9", true},  // one character, two bytes
      {"??", "\xC3\xA9", false},
      {"a/*", "a/b", true},
      {"a/*", "a/b/c", false},
      {"*/foo", "a/foo", true},
      {"*/foo", "a/b/foo", false},
      {"**/foo", "foo", true},
      {"**/foo", "a/b/foo", true},
      {"**/foo", "a/foo/x", false},
      {"**/foo/bar", "x/foo/bar", true},
      {"a/**", "a/b/c", true},
      {"a/**", "a", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"a**b", "axyb", true},  // not a whole name: an ordinary star
      {"a**b", "a/b", false},
      {"**", "a/b/c", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[!abc]", "d", true},
      {"[!abc]", "a", false},
      {"[^abc]", "a", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[a-]", "-", true},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[/]", "/", false},
      {"a[!b]c", "a/c", false},
      {"[[:digit:]]x", "5x", true},
      {"[[:upper:]]", "a", false},
      {"[[:alpha:][:digit:]]", "7", true},
      {"[[:space:]]", " ", true},
      {"[[:bogus:]]", "a", false},
      {"[[:]", "[", true},  // no ":]": the "[" is a member
      {"[\\]]", "]", true},
      {"[abc", "a", false},  // unclosed
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {"\\[a]", "[a]", true},
      {"foo\\", "foo", false},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildmatch_path(u32(c.pattern), u32(c.text)), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(Wildmatch, OddBytesMatchOnlyThemselves) {
  EXPECT_TRUE(wildmatch_path(u32("\xFF.txt"), u32("\xFF.txt")));
  EXPECT_FALSE(wildmatch_path(u32("\xFE.txt"), u32("\xFF.txt")));
  EXPECT_TRUE(wildmatch_path(u32("?.txt"), u32("\xFF.txt")));
  EXPECT_FALSE(wildmatch_path(u32("\xEF\xBF\xBD.txt"), u32("\xFF.txt")));
}

struct RuleCase {
  const char* file;
  const char* path;
  bool is_folder;
  IgnoreVerdict verdict;
};

TEST(IgnoreRules, ParseAndMatch) {
  using V = IgnoreVerdict;
  const RuleCase cases[] = {
      // comments, blank lines, escapes
      {"# comment\n\n", "# comment", false, V::none},
      {"\\#hash\n", "#hash", false, V::ignore},
      {"\\!bang\n", "!bang", false, V::ignore},
      // trailing spaces: dropped unless escaped; tabs stay
      {"foo   \n", "foo", false, V::ignore},
      {"foo\\ \n", "foo ", false, V::ignore},
      {"foo\\ \n", "foo", false, V::none},
      {"foo\\  \n", "foo ", false, V::ignore},
      {"foo\t\n", "foo", false, V::none},
      // line endings and a byte-order mark
      {"a\r\nb\r\n", "b", false, V::ignore},
      {"\xEF\xBB\xBF"
       "first\n",
       "first", false, V::ignore},
      {"last", "last", false, V::ignore},
      // negation, last match wins
      {"*.log\n!keep.log\n", "keep.log", false, V::include},
      {"*.log\n!keep.log\n", "a.log", false, V::ignore},
      {"!keep.log\n*.log\n", "keep.log", false, V::ignore},
      // folder-only patterns
      {"build/\n", "build", true, V::ignore},
      {"build/\n", "build", false, V::none},
      {"build/\n", "src/build", true, V::ignore},
      {"!build/\n", "build", true, V::include},
      // anchoring
      {"/top\n", "top", false, V::ignore},
      {"/top\n", "a/top", false, V::none},
      {"top\n", "a/b/top", false, V::ignore},
      {"a/b\n", "a/b", false, V::ignore},
      {"a/b\n", "x/a/b", false, V::none},
      {"doc/*.txt\n", "doc/x.txt", false, V::ignore},
      {"doc/*.txt\n", "doc/sub/x.txt", false, V::none},
      {"doc/**/*.txt\n", "doc/sub/x.txt", false, V::ignore},
      {"**/cache/\n", "a/b/cache", true, V::ignore},
      // case-sensitive
      {"Foo\n", "foo", false, V::none},
      // nothing left after the markers
      {"/\n!\n!/\n", "x", true, V::none},
  };
  for (const auto& c : cases) {
    const auto rules = parse_ignore_file(c.file);
    EXPECT_EQ(match_ignore_rules(rules, u32(c.path), c.is_folder), c.verdict)
        << "file " << c.file << " path " << c.path;
  }
}

// A match asks its caller's stop as it goes, not once per name nor once per
// rule: one name against many costly rules, or within its match against one
// long rule, ends at the stop's first "true" (its second ask here) without a
// verdict, and a stop that stays false changes no verdict. The rule that
// matches comes first, so it is reached last.
TEST(IgnoreRules, AStopEndsTheMatchOfOneName) {
  std::string many = "*\n";
  for (int i = 0; i < 1000; ++i) many += "*[[:alpha:][:digit:][:punct:][:space:]]" + std::to_string(i) + "\n";
  std::string one_long = "*\n*[";
  for (int i = 0; i < 2000; ++i) one_long += "[:alpha:]";
  one_long += "]x\n";
  const std::u32string name = u32(std::string(250, 'n'));
  for (const auto& [label, file] : {std::pair{"many", many}, std::pair{"one long", one_long}}) {
    const auto rules = parse_ignore_file(file);
    for (const bool stops : {true, false}) {
      SCOPED_TRACE(std::string(label) + (stops ? ", stopped" : ", never stopped"));
      int asked = 0;
      const std::function<bool()> stop = [&] { return ++asked >= 2 && stops; };
      MatchStop match_stop(stop);
      EXPECT_EQ(match_ignore_rules(rules, name, false, match_stop),
                stops ? IgnoreVerdict::none : IgnoreVerdict::ignore);
      EXPECT_EQ(match_stop.stopped(), stops);
      if (stops) {
        EXPECT_EQ(asked, 2);
      } else {
        EXPECT_GT(asked, 2);
      }
    }
  }
}

// A pattern of many "**/" is short, but each may stand for no folder, and its
// match's steps grow with their number far beyond its length times the
// path's: it is counted step by step, so the stop ends it too.
TEST(IgnoreRules, AStopEndsTheMatchOfManyDoubleStars) {
  std::string file;
  for (int i = 0; i < 26; ++i) file += "**/";
  file += "x\n!a\n";
  const auto rules = parse_ignore_file(file);
  ASSERT_EQ(rules.size(), 2u);
  std::string path = "a";
  for (int i = 0; i < 11; ++i) path += "/a";
  int asked = 0;
  const std::function<bool()> stop = [&] { return ++asked >= 1; };
  MatchStop match_stop(stop);
  EXPECT_EQ(match_ignore_rules(rules, u32(path + "/f.txt"), false, match_stop), IgnoreVerdict::none);
  EXPECT_TRUE(match_stop.stopped());
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace vexlo
