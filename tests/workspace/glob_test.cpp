#include "workspace/glob.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(PrepareGlob, TrimsTurnsBackslashesAndAnchorsAtAnyDepth) {
  const std::pair<std::string, std::string> cases[] = {
      {"*.ts", "**/*.ts"},       {"  *.ts \n", "**/*.ts"}, {"src\\*.ts", "src/*.ts"}, {"src/*.ts", "src/*.ts"},
      {"", ""},                  {" \t ", ""},             {"a\\b\\c", "a/b/c"},      {"**", "**/**"},
      {"\u00A0x\u3000", "**/x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(prepare_glob(in), out) << in;
}

struct MatchCase {
  std::string glob;
  std::string path;
  bool literal_separator;
  bool matches;
};

TEST(GlobMatcher, Syntax) {
  const MatchCase cases[] = {
      // "*" and "?" stay within a name for tool_glob, cross "/" for include.
      {"*.ts", "a.ts", true, true},
      {"*.ts", "x/a.ts", true, false},
      {"*.ts", "x/a.ts", false, true},
      {"src/*.ts", "src/a/b.ts", false, true},
      {"src/*.ts", "src/a/b.ts", true, false},
      {"a?c", "abc", true, true},
      {"a?c", "a/c", true, false},
      {"a?c", "a/c", false, true},
      {"a?c", "ac", true, false},
      {"a?c", "aşc", true, true},  // one character, not one byte
      // "**" as a whole component: any number of folders, none included.
      {"**/*.ts", "a.ts", true, true},
      {"**/*.ts", "x/y/a.ts", true, true},
      {"src/**/*.ts", "src/a.ts", true, true},
      {"src/**/*.ts", "src/x/y/a.ts", true, true},
      {"src/**/*.ts", "lib/src/a.ts", true, false},
      {"src/**", "src/x/y", true, true},
      {"src/**", "src", true, false},
      {"**", "any/thing/at/all", true, true},
      {"a**b", "a/x/b", true, false},  // not a whole component: two single-name runs
      {"a**b", "axxb", true, true},
      // Alternatives, nested too.
      {"*.{ts,tsx}", "a.tsx", true, true},
      {"*.{ts,tsx}", "a.js", true, false},
      {"{src,lib}/{a,b{1,2}}.c", "lib/b2.c", true, true},
      {"{src,lib}/{a,b{1,2}}.c", "lib/b3.c", true, false},
      {"x,y}", "x,y}", true, true},  // "," and "}" outside a group are ordinary
      // Classes.
      {"[abc].txt", "b.txt", true, true},
      {"[abc].txt", "d.txt", true, false},
      {"[!abc].txt", "d.txt", true, true},
      {"[!abc].txt", "a.txt", true, false},
      {"[^abc].txt", "d.txt", true, true},
      {"[a-c]x", "bx", true, true},
      {"[a-c]x", "dx", true, false},
      {"[]]", "]", true, true},
      {"[!]]", "a", true, true},
      {"[a-]", "-", true, true},
      {"a[!x]b", "a/b", true, false},
      {"a[!x]b", "a/b", false, true},
      {"a[+-0]b", "a/b", true, false},  // a class never matches "/" for tool_glob
      {"a[+-0]b", "a.b", true, true},
      {"a[/]b", "a/b", true, false},
      // Letter case is ignored, Unicode too.
      {"*.TS", "a.ts", true, true},
      {"SRC/*.ts", "src/A.TS", true, true},
      {"ŞEHİR.md", "şehir.md", true, false},  // "İ" has no simple case pair for "i"
      {"ÇAĞ.md", "çağ.md", true, true},
      {"[A-C]x", "bX", true, true},
      // Special characters of regular expressions are plain here.
      {"a.b", "axb", true, false},
      {"a+b(c)|$^", "a+b(c)|$^", true, true},
      {"file (1).txt", "file (1).txt", true, true},
      {"a\\b", "a\\b", true, true},
  };
  for (const MatchCase& c : cases) {
    auto m = GlobMatcher::compile(c.glob, c.literal_separator);
    ASSERT_TRUE(m.has_value()) << c.glob << ": " << m.error();
    EXPECT_EQ(m->matches(c.path), c.matches) << c.glob << " ~ " << c.path << " (literal /: " << c.literal_separator << ")";
  }
}

TEST(GlobMatcher, Faults) {
  const std::pair<std::string, std::string> cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[!", "unclosed character class; missing ']'"},
      {"{a,b", "unclosed alternate group; missing '}'"},
      {"{a,{b}", "unclosed alternate group; missing '}'"},
      {"[z-a]", "invalid range; 'z' > 'a'"},
  };
  for (const auto& [glob, fault] : cases) {
    auto m = GlobMatcher::compile(glob, true);
    ASSERT_FALSE(m.has_value()) << glob;
    EXPECT_EQ(m.error(), fault);
  }
}

}  // namespace
}  // namespace vexlo
