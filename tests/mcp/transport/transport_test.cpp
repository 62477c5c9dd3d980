/*
 * Checks printable_preview against a table of byte strings, limits and expected output, covering
 * dropped control characters, invalid UTF-8 becoming a replacement character, and truncation.
 */
#include "mcp/transport/transport.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(PrintablePreview, KeepsTabAndPrintableCharactersUpToTheLimit) {
  const struct {
    std::string bytes;
    // The limit counts kept characters, not bytes: with limit 2, three two-byte "ü" become two,
    // four bytes.
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"hello", 300, "hello"},
      {"a\tb\r\nc\x01\x7f\xC2\x85\xC2\xA0\u200bz", 300, "a\tbc\xC2\xA0\u200bz"},
      {"broken \xC3 utf-8", 300, "broken \xEF\xBF\xBD utf-8"},
      {std::string(1000, 'x'), 300, std::string(300, 'x')},
      // Dropped characters do not count, however many there are.
      {std::string(10'000, '\n') + "tail", 4, "tail"},
      {"\xC3\xBC\xC3\xBC\xC3\xBC", 2, "\xC3\xBC\xC3\xBC"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_preview(c.bytes, c.limit), c.expected);
}

}  // namespace
}  // namespace vexlo
