// Reading a reply body: charsets, byte-order marks, malformed bytes, JSON.
#include "api/reply.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// The charset parameter chooses the decoding; its name and value match in any case and the value
// may be quoted. A byte-order mark overrides it. With no charset, an unknown one, or a parameter
// that is not exactly "charset", the bytes are read as UTF-8. Bytes that do not decode, including
// a truncated sequence at the end, become one U+FFFD each.
TEST(ReplyText, DecodesByCharsetAndByteOrderMark) {
  struct Case {
    std::string bytes;
    std::string content_type;
    std::string text;
  };
  const Case cases[] = {
      {"a\xC3\xA7", "", "aç"},
      {"a\xC3\xA7", "application/json; charset=utf-8", "aç"},
      {"a\xE7", "text/plain; charset=ISO-8859-1", "aç"},
      {"a\xE7", "text/plain;charset=\"latin1\"", "aç"},
      {"a\xE7", "text/plain; Charset=WINDOWS-1254", "aç"},
      {"a\xFD", "text/plain; charset=windows-1254", "aı"},
      {"a\xE7", "text/plain; charset=no-such-charset", "a\xEF\xBF\xBD"},
      {"a\xE7", "text/plain; xcharset=latin1", "a\xEF\xBF\xBD"},
      {"\xEF\xBB\xBF{}", "text/plain; charset=latin1", "{}"},  // the mark decides
      {std::string("\xFE\xFF\x00\x7B\x00\x7D", 6), "", "{}"},
      {std::string("\xFF\xFE\x7B\x00\x7D\x00", 6), "application/json", "{}"},
      {"\xF0\x9F\x98", "", "\xEF\xBF\xBD"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_reply_text(c.bytes, c.content_type), c.text) << c.content_type;
  }
}

TEST(ReplyText, BodyJson) {
  // parse_reply_json gives null, rather than failing, on empty text, trailing text, non-JSON and
  // nesting 200 levels deep. Surrounding white space is accepted.
  EXPECT_EQ(parse_reply_json(""), nullptr);
  EXPECT_EQ(parse_reply_json(" {\"a\":1} "), json({{"a", 1}}));
  EXPECT_EQ(parse_reply_json("{\"a\":1} x"), nullptr);
  EXPECT_EQ(parse_reply_json("<html></html>"), nullptr);
  EXPECT_EQ(parse_reply_json(std::string(200, '[') + std::string(200, ']')), nullptr);  // too deep
  HttpReply broken;
  broken.status = 200;
  broken.body = "{\"a\":1}";
  broken.body_failed = true;
  // When body_failed is set, the body is ignored even though it parses.
  EXPECT_EQ(reply_body_json(broken), nullptr);
  broken.body_failed = false;
  EXPECT_EQ(reply_body_json(broken), json({{"a", 1}}));
}

}  // namespace
}  // namespace vexlo
