/*
 * Tests the output capture, which merges stdout and stderr pieces in arrival order and also passes
 * each piece to a live callback. `run` feeds pieces to an `OutputCapture`, records every live
 * call, then calls `finish` once for the assembled text and truncation flag. The cases check that
 * output up to 90,000 bytes is kept whole, and that longer output keeps a 60,000-byte head, an
 * omission marker and a 30,000-byte tail, cut on UTF-8 boundaries. They also check that live
 * posting stops at `live_output_max_bytes` with a single notice.
 */
#include "workspace/command_output.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace vexlo {
namespace {

// One live callback call, copied out of the views the callback receives.
struct Live {
  std::string stream;
  std::string text;
};

// What a run produced: the assembled result from `finish` plus every live call in order.
struct Captured {
  std::string output;
  bool truncated = false;
  std::vector<Live> live;
};

// Feeds `pieces` (stream, text) to a capture and assembles the result.
Captured run(const std::vector<std::pair<std::string, std::string>>& pieces) {
  Captured out;
  // The callback copies both views, so the recorded text stays usable after the capture is gone.
  OutputCapture capture([&](std::string_view stream, std::string_view text) {
    out.live.push_back({std::string(stream), std::string(text)});
  });
  for (const auto& [stream, text] : pieces) capture.capture(stream, text);
  // `finish` comes only after all pieces are fed, since it builds the final result.
  auto assembled = capture.finish();
  out.output = std::move(assembled.output);
  out.truncated = assembled.truncated;
  return out;
}

// `text` cut into stdout pieces of `size` bytes (plain ASCII only).
std::vector<std::pair<std::string, std::string>> chunks(const std::string& text, std::size_t size = 8192) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < text.size(); i += size) out.emplace_back("stdout", text.substr(i, size));
  return out;
}

// Builds the expected omission marker, placed between head and tail, around the count of dropped
// bytes.
std::string marker(unsigned long long omitted) { return "\n…[" + std::to_string(omitted) + " bayt çıktı atlandı]…\n"; }

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

TEST(OutputCapture, KeepsTheHeadAndTheTailWithTheOmittedCount) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pieces;
    std::string output;
    bool truncated;
  };
  const std::string a60k(60'000, 'a');
  // Worked example for the boundary case: 13,334 three-byte characters plus "z" make 40,003 bytes.
  // A 30,000-byte tail would start inside a character, so it keeps 9,999 characters plus "z"
  // (29,998 bytes) and reports 10,005 bytes omitted.
  const std::vector<Case> cases = {
      {"100,000 bytes: head, 10,000 left out, last 30,000", chunks(std::string(60'000, 'h') + std::string(40'000, 't')),
       std::string(60'000, 'h') + marker(10'000) + std::string(30'000, 't'), true},
      {"90,000 bytes: all of it", chunks(std::string(90'000, 'x')), std::string(90'000, 'x'), false},
      {"nothing", {}, "", false},
      {"empty pieces are ignored", {{"stdout", ""}, {"stderr", "e"}, {"stdout", ""}}, "e", false},
      {"a piece past the head's room is split between head and tail",
       {{"stdout", std::string(59'990, 'a')}, {"stderr", std::string(20, 'b')}},
       std::string(59'990, 'a') + std::string(20, 'b'),
       false},
      {"a character across the head's edge goes whole to the tail",
       {{"stdout", std::string(59'999, 'a') + "€"}, {"stdout", std::string(100'000, 'b')}},
       std::string(59'999, 'a') + marker(3 + 100'000 - 30'000) + std::string(30'000, 'b'),
       true},
      {"the tail is cut on a character boundary",
       {{"stdout", a60k}, {"stdout", repeat("€", 13'334) + "z"}},
       a60k + marker(10'005) + repeat("€", 9'999) + "z",
       true},
      {"a tail past 60,000 bytes is cut back while the run goes on",
       {{"stdout", a60k}, {"stdout", std::string(70'000, 'c')}, {"stdout", std::string(10, 'd')}},
       a60k + marker(40'000 + 10) + std::string(29'990, 'c') + std::string(10, 'd'),
       true},
  };
  for (const auto& c : cases) {
    const Captured got = run(c.pieces);
    EXPECT_EQ(got.output, c.output) << c.name;
    EXPECT_EQ(got.truncated, c.truncated) << c.name;
    // Every expected output must stay valid UTF-8, including the truncated ones.
    EXPECT_TRUE(is_valid_utf8(got.output)) << c.name;
  }
}

TEST(OutputCapture, MergesBothStreamsInArrivalOrderAndPostsEachPieceLive) {
  // The empty stdout piece must produce no live call, which leaves three.
  const Captured got = run({{"stdout", "one\n"}, {"stderr", "two\n"}, {"stdout", ""}, {"stdout", "üç\n"}});
  EXPECT_EQ(got.output, "one\ntwo\nüç\n");
  ASSERT_EQ(got.live.size(), 3u);
  EXPECT_EQ(got.live[0].stream, "stdout");
  EXPECT_EQ(got.live[0].text, "one\n");
  EXPECT_EQ(got.live[1].stream, "stderr");
  EXPECT_EQ(got.live[1].text, "two\n");
  EXPECT_EQ(got.live[2].text, "üç\n");
}

TEST(OutputCapture, LiveOutputStopsAfterTwoMebibytesWithOneNotice) {
  // 256 pieces of 8,192 bytes fill the live allowance exactly; the next
  // piece brings the notice, later ones nothing.
  const Captured got = run(chunks(std::string(8192 * 260, 'q')));
  // 256 full pieces plus the one notice; the last three pieces post nothing.
  ASSERT_EQ(got.live.size(), 257u);
  std::size_t live_bytes = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(got.live[i].stream, "stdout");
    live_bytes += got.live[i].text.size();
  }
  EXPECT_EQ(live_bytes, live_output_max_bytes);
  EXPECT_EQ(got.live[256].stream, "stderr");
  EXPECT_EQ(got.live[256].text, std::string(live_limit_notice));
  // The result is assembled as usual.
  EXPECT_TRUE(got.truncated);
  // 2,129,920 bytes in total minus the 90,000 kept gives the omitted count.
  EXPECT_EQ(got.output, std::string(60'000, 'q') + marker(8192 * 260 - 90'000) + std::string(30'000, 'q'));
}

TEST(OutputCapture, ThePieceThatCrossesTheLiveLimitIsStillPostedWhole) {
  // The stdout piece stops one byte short of the limit, so the 5,000-byte stderr piece crosses it.
  const Captured got = run(
      {{"stdout", std::string(live_output_max_bytes - 1, 'x')}, {"stderr", std::string(5000, 'y')}, {"stdout", "z"}});
  ASSERT_EQ(got.live.size(), 3u);
  EXPECT_EQ(got.live[1].text.size(), 5000u);
  // The notice is posted on stderr after the crossing piece, and the later "z" is not posted.
  EXPECT_EQ(got.live[2].stream, "stderr");
  EXPECT_EQ(got.live[2].text, std::string(live_limit_notice));
}

}  // namespace
}  // namespace vexlo
