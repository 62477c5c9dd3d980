#include "mcp/client/sanitize.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(SanitizeText, DropsInvisibleAndControlCharactersAndCountsOnlyKeptOnes) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"tab\tand\nline feed stay", no_char_limit, "tab\tand\nline feed stay"},
      {"cr\r\n\x01\x1f\x7f gone", no_char_limit, "cr\n gone"},
      {"c1 \xC2\x80\xC2\x9F gone, \xC2\xA0 stays", no_char_limit, "c1  gone, \xC2\xA0 stays"},
      // U+200B..U+200F, U+202A..U+202E, U+2066..U+2069, U+FEFF; U+2010 stays.
      {"a\u200b\u200f\u202a\u202e\u2066\u2069\ufeffb\u2010", no_char_limit, "ab\u2010"},
      {"\u200b\u200bab\u00e7d", 3, "ab\u00e7"},
      {"abc", 0, ""},
      {"abcdefgh\x01ijklmnopqrstuvwxyz", 12, "abcdefghijkl"},
      {"0123456789abcdef\x7f", 15, "0123456789abcde"},
      {"bad \xff byte", no_char_limit, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_text(c.text, c.limit), c.expected) << c.text;
}

}  // namespace
}  // namespace vexlo
