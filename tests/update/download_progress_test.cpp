// Progress messages of a download: the first piece is always reported, then
// at most one report per 80 ms, plus the one that reaches a known total.
#include "update/download_progress.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadProgress::Clock;

// Built in the order the page reads them, which the comparison checks too.
ordered_json started(ordered_json total) { return {{"kind", "started"}, {"total", total}}; }
ordered_json progress(std::uint64_t downloaded, ordered_json total) {
  return {{"kind", "progress"}, {"downloaded", downloaded}, {"total", total}};
}

struct Piece {
  std::size_t length;
  std::chrono::milliseconds at;  // after the start
  std::vector<ordered_json> messages;
};

TEST(DownloadProgress, Reports) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> total;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"one piece with a known total", 1000, {{1000, 0ms, {started(1000), progress(1000, 1000)}}}},
      {"the first piece at once, the next ones 80 ms apart",
       std::nullopt,
       {{10, 0ms, {started(nullptr), progress(10, nullptr)}},
        {10, 79ms, {}},
        {10, 80ms, {progress(30, nullptr)}},
        {10, 159ms, {}},
        {10, 160ms, {progress(50, nullptr)}}}},
      {"no report forced at the end of an unknown total",
       std::nullopt,
       {{100, 0ms, {started(nullptr), progress(100, nullptr)}}, {5, 1ms, {}}}},
      {"the known total is always reported",
       300,
       {{100, 0ms, {started(300), progress(100, 300)}}, {100, 10ms, {}}, {100, 20ms, {progress(300, 300)}}}},
      {"an empty first piece still starts", 0, {{0, 0ms, {started(0), progress(0, 0)}}}},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    DownloadProgress p(start);
    for (const auto& piece : c.pieces) {
      EXPECT_EQ(p.on_chunk(piece.length, c.total, start + piece.at), piece.messages)
          << c.name << " at " << piece.at.count();
    }
  }
}

}  // namespace
}  // namespace vexlo
