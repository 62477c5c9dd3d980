/*
 * Tests the text-file helpers: the binary probe, cutting a line by character count, and
 * read_text_file with its checks for size, file kind, binary content and UTF-8. The tests also
 * check removal of a leading three-byte mark and the had_bom flag that reports it. Read tests
 * write each case to a temporary directory first.
 */
#include "workspace/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_env.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The probe covers only the first 8192 bytes. A zero at index 8191 falls inside it and counts, but
// a zero at index 8192 is ignored.
TEST(LooksBinary, OnlyTheFirst8192BytesAreProbed) {
  EXPECT_FALSE(looks_binary(""));
  EXPECT_FALSE(looks_binary("plain text"));
  EXPECT_TRUE(looks_binary(std::string("a\0b", 3)));
  std::string at_last = std::string(8191, 'x') + '\0';
  EXPECT_TRUE(looks_binary(at_last));
  std::string past = std::string(8192, 'x') + '\0';
  EXPECT_FALSE(looks_binary(past));
}

TEST(CutLine, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string kept;
    bool cut;
  };
  // The limit counts characters, so each multi-byte UTF-8 character counts once. For example,
  // six-character "ğüşiöç" keeps four at a limit of 4, and two emoji fit a limit of 2. The cut
  // flag is set only when text is dropped, not when the length equals the limit.
  const Case cases[] = {
      {"", 3, "", false},
      {"abc", 3, "abc", false},
      {"abcd", 3, "abc", true},
      {"ğüşiöç", 4, "ğüşi", true},
      {"ğüş", 3, "ğüş", false},
      {"😀😀x", 2, "😀😀", true},
  };
  for (const Case& c : cases) {
    const CutLine r = cut_line(c.text, c.n);
    EXPECT_EQ(r.text, c.kept) << c.text;
    EXPECT_EQ(r.cut, c.cut) << c.text;
  }
}

TEST(ReadTextFile, ContentChecksInOrder) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::string expected;  // text, or the refusal
    bool ok;
  };
  // Empty and mark-only files both read as empty text. A partial mark fails the UTF-8 check. The
  // last case pairs a non-UTF-8 byte with a zero and still gets the binary refusal.
  const Case cases[] = {
      {"", "", true},
      {"\xEF\xBB\xBF", "", true},
      {"\xEF\xBB\xBFx", "x", true},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF", true},  // only a leading mark is removed
      {"\xEF\xBB", "Dosya UTF-8 metin değil (ikili olabilir).", false},
      {"caf\xE9", "Dosya UTF-8 metin değil (ikili olabilir).", false},
      {std::string("a\0b", 3), "İkili (binary) dosya; metin olarak okunamaz.", false},
      {std::string(8191, 'a') + '\0', "İkili (binary) dosya; metin olarak okunamaz.", false},
      {std::string(8192, 'a') + '\0', std::string(8192, 'a') + '\0', true},
      // Binary test before the UTF-8 test.
      {std::string("\xFF\0", 2), "İkili (binary) dosya; metin olarak okunamaz.", false},
  };
  for (const Case& c : cases) {
    // The same path is rewritten for each case, so every read sees only that case's bytes.
    write_file(dir / "f", c.bytes);
    auto r = read_text_file(dir / "f");
    ASSERT_EQ(r.has_value(), c.ok) << testing::PrintToString(c.bytes.substr(0, 16));
    // A success is compared by its text and a failure by its refusal message.
    EXPECT_EQ(c.ok ? *r : r.error(), c.expected);
  }
}

// A file of exactly max_text_file_bytes is read whole. One byte more is refused with a message
// naming both the size and the limit.
TEST(ReadTextFile, SizeLimitAtAndPastTheBoundary) {
  TempDir dir;
  write_file(dir / "at", std::string(max_text_file_bytes, 'a'));
  auto at = read_text_file(dir / "at");
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->size(), max_text_file_bytes);
  write_file(dir / "past", std::string(max_text_file_bytes + 1, 'a'));
  auto past = read_text_file(dir / "past");
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), "Dosya çok büyük (10485761 bayt, sınır 10485760 bayt).");
}

TEST(ReadTextFile, WhatIsNotARegularFile) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  // A directory and a FIFO get the same refusal. A missing path instead reports the OS error text
  // and its number.
  EXPECT_EQ(read_text_file(dir / "folder").error(), "Bu bir dosya değil.");
  // A FIFO is refused without being opened (opening it would wait for a writer).
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_text_file(dir / "fifo").error(), "Bu bir dosya değil.");
  EXPECT_EQ(read_text_file(dir / "missing").error(), "Okunamadı: No such file or directory (os error 2)");
  // A link to a file is followed.
  write_file(dir / "target", "via link");
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_EQ(read_text_file(dir / "link").value(), "via link");
}

TEST(ReadTextFile, WithBomTellsWhetherAMarkWasRemoved) {
  TempDir dir;
  write_file(dir / "a", "\xEF\xBB\xBFhello");
  write_file(dir / "b", "hello");
  // The flag is true only when a leading mark was stripped, and the returned text excludes it.
  EXPECT_TRUE(read_text_file_with_bom(dir / "a")->had_bom);
  EXPECT_FALSE(read_text_file_with_bom(dir / "b")->had_bom);
  EXPECT_EQ(read_text_file_with_bom(dir / "a")->text, "hello");
}

}  // namespace
}  // namespace vexlo
