/*
 * Tests the UTF-8 helpers: validation, lossy decoding that writes U+FFFD for bad bytes, and a
 * streaming decoder. In the streaming decoder a caller-owned pending string carries an unfinished
 * character from one chunk to the next. A stream must end with flush_utf8_decoder, which empties
 * pending and writes one replacement for any leftover bytes. The main property is that the output
 * never depends on where the stream was cut, whether the cuts are random or one byte apart.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vexlo {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

// Decodes the bytes in pieces split at the given increasing offsets, all sharing one pending
// buffer, then decodes the tail and flushes, so the result can be compared with a one-shot decode.
std::string decode_in_chunks(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  std::string pending, out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    out += decode_utf8_chunk(pending, bytes.substr(at, cut - at));
    at = cut;
  }
  out += decode_utf8_chunk(pending, bytes.substr(at));
  out += flush_utf8_decoder(pending);
  return out;
}

TEST(Utf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"çğış €𝄞", true},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // truncated
      {"\xFF", false},
      {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, ChunkKeepsAnUnfinishedCharacter) {
  std::string pending;
  EXPECT_EQ(decode_utf8_chunk(pending, "\xE2"), "");
  EXPECT_EQ(decode_utf8_chunk(pending, "\x82\xAC"), "€");
  EXPECT_TRUE(pending.empty());

  EXPECT_EQ(decode_utf8_chunk(pending, "ab\xF0\x9D"), "ab");
  // The first two bytes of the four-byte character are held back in pending, not written out.
  EXPECT_EQ(pending.size(), 2u);
  EXPECT_EQ(decode_utf8_chunk(pending, "\x84\x9E!"), "𝄞!");
}

TEST(Utf8, InvalidBytesBecomeReplacementsWhateverTheSplit) {
  // 0xFF, then "é" split after its first byte: the result does not depend on
  // where the stream was cut.
  std::string pending;
  // 0xFF can start no character, so it is replaced at once, while the lead byte after it waits in
  // pending for its continuation.
  std::string out = decode_utf8_chunk(pending, "\xFF\xC3");
  out += decode_utf8_chunk(pending, "\xA9");
  out += flush_utf8_decoder(pending);
  EXPECT_EQ(out, fffd + "é");
  EXPECT_EQ(decode_utf8_lossy("\xFF\xC3\xA9"), fffd + "é");
}

TEST(Utf8, FlushReplacesAnUnfinishedCharacterOnce) {
  std::string pending;
  EXPECT_EQ(decode_utf8_chunk(pending, "x\xF0\x9F\x98"), "x");
  EXPECT_EQ(flush_utf8_decoder(pending), fffd);
  EXPECT_TRUE(pending.empty());
}

TEST(Utf8, MaximalSubpartsBecomeOneReplacementEach) {
  EXPECT_EQ(decode_utf8_lossy("\xE2\x82" "a"), fffd + "a");           // truncated 3-byte
  EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), fffd + fffd + fffd);   // surrogate: each byte
  EXPECT_EQ(decode_utf8_lossy("\xF0\x80\x80"), fffd + fffd + fffd);   // bad second byte
  EXPECT_EQ(decode_utf8_lossy("\xC3\xA9\x80"), "é" + fffd);
}

TEST(Utf8, OutputIsIndependentOfChunking) {
  // A fixed seed makes every round reproducible from the round number in the failure message.
  std::mt19937 rng(12345);
  // Whole characters are mixed with stray and truncated sequences, so invalid input meets cuts at
  // many offsets.
  const std::string alphabet[] = {"a", "é", "€", "𝄞", "\xFF", "\x80", "\xE2\x82", "\xF0\x9F", "\xC3", "\r\n"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int parts = static_cast<int>(rng() % 20);
    for (int i = 0; i < parts; ++i) bytes += alphabet[rng() % std::size(alphabet)];
    const std::string whole = decode_utf8_lossy(bytes);
    // Lossy decoding must always yield valid UTF-8, whatever the input.
    EXPECT_TRUE(is_valid_utf8(whole));
    std::vector<std::size_t> cuts;
    // About one gap in three becomes a cut, and starting at 1 keeps the first piece non-empty.
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      if (rng() % 3 == 0) cuts.push_back(i);
    }
    EXPECT_EQ(decode_in_chunks(bytes, cuts), whole) << "round " << round;
    // One byte at a time.
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
    EXPECT_EQ(decode_in_chunks(bytes, every), whole) << "round " << round;
  }
}

TEST(Utf8, BoundaryBeforeNeverSplitsACharacter) {
  const std::string s = "a€b";  // 1 + 3 + 1 bytes
  // Offsets 2 and 3 fall inside the three-byte euro sign, so both move back to its first byte at
  // 1; an offset past the end clamps to the size.
  EXPECT_EQ(utf8_boundary_before(s, 0), 0u);
  EXPECT_EQ(utf8_boundary_before(s, 1), 1u);
  EXPECT_EQ(utf8_boundary_before(s, 2), 1u);
  EXPECT_EQ(utf8_boundary_before(s, 3), 1u);
  EXPECT_EQ(utf8_boundary_before(s, 4), 4u);
  EXPECT_EQ(utf8_boundary_before(s, 99), s.size());
}

}  // namespace
}  // namespace vexlo
