/*
 * Tests the text helpers (casing, search folding, number and OS error text, trimming, counting and
 * cutting by character, template filling) and the FNV-1a and SHA-256 hashes. The locale-bound
 * cases run under a fixture that switches the whole process to a Turkish UTF-8 locale and back to
 * "C" afterwards. Under that locale each expectation shows a helper ignoring Turkish rules, such
 * as dotted and dotless i or a comma as decimal separator.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <clocale>

#include "base/hash.h"
#include "base/os_error.h"

namespace vexlo {
namespace {

// Proves the helpers do not follow the process locale.
class TurkishLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT fails the test when the locale cannot be set, so the cases never run under the
    // default locale, where they would prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "tr_TR.UTF-8 locale missing (scripts/bootstrap makes it)";
  }
  // Restores the C locale so later tests in the same process see the usual settings.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(TurkishLocale, LowerCasingIsUnicodeDefault) {
  // Turkish casing would give dotless ı here; the plain i shows that the default mapping is used.
  EXPECT_EQ(to_lower("I"), "i");
  EXPECT_EQ(to_lower("İstanbul"), "i\xCC\x87stanbul");  // i + combining dot above
  EXPECT_EQ(to_lower("ÇĞÖŞÜ ABC"), "çğöşü abc");
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας");  // final sigma by context
}

TEST_F(TurkishLocale, SearchFoldingTakesEveryLetterToItsBaseLetter) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"İzmir gezisi planı", "izmir gezisi plani"},
      {"İZMİR", "izmir"},
      {"PLANI", "plani"},
      {"ırmak IRMAK Irmak", "irmak irmak irmak"},
      {"i\xCC\x87", "i"},              // a dot above written after a plain i
      {"I\xCC\x87", "i"},              // ... after a capital I
      {"ı\xCC\x87", "i"},              // ... after a dotless i
      {"a\xCC\x87 e\xCC\x87", "a e"},  // after other letters too
      {"ÇĞÖŞÜ çğöşü", "cgosu cgosu"},  // precomposed letters are decomposed
      {"IŞIK İŞIK ışık", "isik isik isik"},
      {"Çiçek", "cicek"},
      {"Café CAFÉ cafe\xCC\x81", "cafe cafe cafe"},
      {"Ångström naïve façade", "angstrom naive facade"},
      {"\xEF\xAC\x81le \xEF\xBC\xA1\xEF\xBC\xA2", "file ab"},  // compatibility forms: the fi ligature, full-width AB
      {"\xE2\x93\x90\xE2\x92\xB6", "aa"},                      // circled a and A
      {"x\xE2\x83\x9D", "x"},                                  // an enclosing mark
      {"ΣΑΣ", "σας"},
      {"Ελλάδα", "ελλαδα"},
      {"Ünlü \xF0\x9F\x98\x80", "unlu \xF0\x9F\x98\x80"},  // what is no letter stays
      {"MiXeD ascii 123", "mixed ascii 123"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(search_fold(c.text), c.folded) << c.text;
}

TEST_F(TurkishLocale, NumbersIgnoreTheLocale) {
  // The Turkish locale writes a comma as the decimal separator, so a point shows that the locale
  // is ignored.
  EXPECT_EQ(to_text(1.5, 1), "1.5");
  EXPECT_EQ(to_text(-42), "-42");
  EXPECT_EQ(to_text(18446744073709551615ULL), "18446744073709551615");
}

TEST_F(TurkishLocale, OsErrorTextIsEnglish) {
  // The text stays English under the Turkish locale, and the error number is appended in
  // parentheses.
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

TEST(Text, TrimWhiteSpace) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");  // NBSP, ideographic space
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not White_Space
  // The line separator U+2028 counts as white space, so the whole string trims away.
  EXPECT_EQ(trim_white_space(" \u2028 "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(Text, CountAndCutByCharacters) {
  // Counts characters, not bytes: one, three and four bytes give 3.
  EXPECT_EQ(char_count("a€𝄞"), 3u);
  EXPECT_EQ(cut_chars("a€𝄞b", 2), "a€");
  EXPECT_EQ(cut_chars("a€𝄞b", 0), "");
  EXPECT_EQ(cut_chars("ab", 5), "ab");
  EXPECT_EQ(char_count("abcdefg€𝄞çdefghijklmn"), 21u);  // characters across eight-byte words
  // Keeps the final n characters without cutting inside one; a count beyond the length returns the
  // whole string.
  EXPECT_EQ(last_chars("a€𝄞b", 2), "𝄞b");
  EXPECT_EQ(last_chars("a€𝄞b", 0), "");
  EXPECT_EQ(last_chars("ab", 5), "ab");
}

TEST(Text, FillTemplates) {
  EXPECT_EQ(fill("Yazılamadı: {}", {"disk full"}), "Yazılamadı: disk full");
  EXPECT_EQ(fill("invalid args `{}` for command `{}`: {}", {"a", "b", "c"}), "invalid args `a` for command `b`: c");
  // A placeholder with no argument is left as written, and a placeholder inside an argument is not
  // filled again.
  EXPECT_EQ(fill("{} {}", {"only"}), "only {}");
  EXPECT_EQ(fill("{}", {"{}"}), "{}");
}

TEST(Hash, Fnv1a) {
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_32(""), 0x811c9dc5U);
  EXPECT_EQ(fnv1a_32("a"), 0xe40c292cU);
  EXPECT_EQ(hex64(0xabcULL), "0000000000000abc");
  EXPECT_EQ(hex32(0xabcU), "00000abc");
}

TEST(Hash, Sha256) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Hashing in pieces, an empty piece included, must give the same digest as hashing the whole
  // text at once.
  Sha256 pieces;
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.hex(), sha256_hex("abc"));
}

}  // namespace
}  // namespace vexlo
