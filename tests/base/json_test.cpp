#include "base/json.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vexlo
