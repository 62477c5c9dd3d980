#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vexlo {
namespace {

TEST(Json, LoneSurrogateEscapesReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("\ud83d")", fffd},
      {R"("\ude00")", fffd},
      {R"("a\ud83dz")", "a" + fffd + "z"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", fffd + fffd},
      {R"("\ud83d\u0041")", fffd + "A"},
      {R"("\\ud83d")", "\\ud83d"},
      {R"("\"\ud83d")", "\"" + fffd},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(*value, json(c.value)) << c.text;
  }
  // Also as a member name, and the rest of the text is untouched.
  EXPECT_EQ(parse_json(R"({"\udc00":["\ud800",1]})"), json::parse(R"({"\ufffd":["\ufffd",1]})"));
  // Broken escapes are still refused.
  for (const char* text : {R"("\ud83")", R"("\ud83d\u")", R"("\ux")"}) EXPECT_FALSE(parse_json(text)) << text;
}

// An answer whose members keep the order they were added in crosses the
// router as a value and is written in that order; everything else, the
// envelope around it included, keeps byte order.
TEST(Json, AnswersInTheirGivenOrder) {
  const ordered_json value = {{"z", 1}, {"a", {{"y", true}, {"b", nullptr}}}, {"m", {"ş", 2.5}}};
  const std::string text = R"({"z":1,"a":{"y":true,"b":null},"m":["ş",2.5]})";
  const json carried = in_given_order(value);
  EXPECT_EQ(given_order_text(carried), text);
  EXPECT_EQ(dump_json(carried), text);
  EXPECT_EQ(dump_json(value), text);
  EXPECT_EQ(dump_message(json{{"value", carried}, {"kind", "reply"}, {"ok", true}, {"id", 3}}),
            R"({"id":3,"kind":"reply","ok":true,"value":)" + text + "}");
  EXPECT_EQ(dump_message(json{{"message", carried}, {"kind", "channel"}, {"channel", 2}}),
            R"({"channel":2,"kind":"channel","message":)" + text + "}");
  // Plain messages as ever.
  const json plain = json::parse(R"({"value":{"d":1,"c":[{"f":0,"e":"\n"}]},"kind":"reply","id":1})");
  EXPECT_EQ(dump_message(plain), dump_json(plain));
  EXPECT_EQ(dump_message(plain), R"({"id":1,"kind":"reply","value":{"c":[{"e":"\n","f":0}],"d":1}})");

  // Nothing read from a text is taken for such an answer.
  const auto lookalike = parse_json(R"({"bytes":[123,125],"subtype":30319})");
  ASSERT_TRUE(lookalike);
  EXPECT_FALSE(given_order_text(*lookalike));
  EXPECT_EQ(dump_message(json{{"value", *lookalike}}), R"({"value":{"bytes":[123,125],"subtype":30319}})");
  EXPECT_FALSE(given_order_text(json::binary({123, 125})));
  EXPECT_FALSE(given_order_text(json::binary({123, 125}, 1)));
}

// Documents and messages are written as the JSON library writes them (its
// string writer is slow on large texts, so strings have their own): every
// character that must be escaped, at the start, the middle and the end of a
// string, non-ASCII kept, text that is not UTF-8 written with U+FFFD.
TEST(Json, WritesWhatTheLibraryWrites) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  std::string large;
  for (int i = 0; i < 20000; ++i) large += "çay ✓ \"q\" \\ \n\t\x01\x7f/</script> 😀";
  const json values[] = {
      json(""),
      json(controls),
      json("\"" + controls + "x\\"),
      json("\x7f\u00e9\u2028\u2029😀"),
      json("a\xff\xfe"
           "b"),                             // not UTF-8
      json(std::string("nul\0inside", 11)),  // a NUL byte
      json(large),
      json{{"k\"ey\n", large}, {"ş", {1, -2, 2.5, 1e300, 0.1, true, false, nullptr}}, {"bad\xc3", "x\xc3"}},
      json::array({json::object(), json::array(), std::numeric_limits<std::int64_t>::min(),
                   std::numeric_limits<std::uint64_t>::max(), -0.0}),
      *parse_json(R"({"kind":"reply","id":1,"ok":true,"value":{"c":[{"f":0,"e":"\u0000\u001f"}],"d":"\ud83d"}})"),
  };
  for (const json& value : values) {
    const std::string expected = value.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(dump_json(value), expected) << expected.substr(0, 200);
    EXPECT_EQ(dump_message(value), expected) << expected.substr(0, 200);
  }
}

}  // namespace
}  // namespace vexlo
