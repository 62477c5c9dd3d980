/*
 * Checks the Base64 encoder and decoder against known pairs in both directions, and that decoding
 * returns an empty optional for any text that is not the exact padded standard form.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(Base64, EncodesTheStandardForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\0\xFF\xFE", 3), "AP/+"}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, DecodingAcceptsOnlyTheCanonicalForm) {
  // Each text breaks one rule: short or extra padding, white space, padding in the middle, other
  // alphabets, or a bad length.
  for (const char* bad : {"QQ", "QQ=", "QQ===", "QQ==\n", " QQ==", "Q Q==", "QR==", "Zm9=", "Zg=a", "=QQ=", "Zm-v",
                          "Zm_v", "Z===", "A", "Zm9v\r\n"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  EXPECT_EQ(base64_decode("QQ=="), "A");
}

}  // namespace
}  // namespace vexlo
