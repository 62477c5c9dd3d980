#include "mcp/server_slot.h"

#include <gtest/gtest.h>

#include "support/mcp_fixture.h"

namespace vexlo {
namespace {
using namespace std::chrono;

std::string only_line(const ServerSlot& slot) {
  auto lines = slot.log_lines();
  return lines.empty() ? "" : lines.back();
}

TEST(ServerSlot, LogLinesCarryTheTimeOfDayAndTheCleanedText) {
  auto clock = std::make_shared<test::TestClock>();
  ServerSlot slot("u:a", "f", 120, clock);
  clock->set_wall(system_clock::time_point(seconds(5)));
  slot.log("a\r\nb");
  EXPECT_EQ(only_line(slot), "00:00:05 a\n00:00:05 | b");
  clock->set_wall(system_clock::time_point(-seconds(3600)));  // 1969
  slot.log("");
  EXPECT_EQ(only_line(slot), "00:00:00 ");
  clock->set_wall(system_clock::time_point(seconds(86'400 + 13 * 3600 + 7 * 60 + 9)));
  slot.log("x\u202Ey\u200Bz");
  EXPECT_EQ(only_line(slot), "13:07:09 xyz");
  slot.log(std::string(5'000, 'v'));
  EXPECT_EQ(only_line(slot), "13:07:09 " + std::string(4'000, 'v'));
}

// A text that holds line feeds (a server's error, its log message) keeps its
// lines, each after the time of its own entry and "| ": no line a server
// wrote stands in the log as one of the system's own.
TEST(ServerSlot, EveryLineOfAnEntryCarriesItsTimeAndTheFurtherOnesAMark) {
  auto clock = std::make_shared<test::TestClock>();
  ServerSlot slot("u:a", "f", 120, clock);
  clock->set_wall(system_clock::time_point(seconds(9 * 3600 + 30)));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[info] ok\n06:00:00 connected (protocol 2025-06-18), 9 tool(s)",
       "09:00:30 [info] ok\n09:00:30 | 06:00:00 connected (protocol 2025-06-18), 9 tool(s)"},
      {"[stderr] a\n\nb\n", "09:00:30 [stderr] a\n09:00:30 | \n09:00:30 | b\n09:00:30 | "},
      {"\nstopped", "09:00:30 \n09:00:30 | stopped"},
      {"x\u2028y", "09:00:30 x\u2028y"},
  };
  for (const auto& [text, entry] : cases) {
    slot.log(text);
    EXPECT_EQ(only_line(slot), entry) << text;
  }
}

TEST(ServerSlot, LogKeepsTheNewestLinesWithinTheCap) {
  ServerSlot slot("u:a", "f", 120, std::make_shared<test::TestClock>());
  // 200 lines of 1,024 bytes (9 of them the time and the space) are exactly the cap.
  for (int i = 0; i < 200; ++i) slot.log(std::string(1'015, static_cast<char>('a' + i % 26)));
  auto lines = slot.log_lines();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front().back(), 'a');
  slot.log(std::string(2'000, 'z'));  // removes two of the oldest
  lines = slot.log_lines();
  ASSERT_EQ(lines.size(), 199u);
  EXPECT_EQ(lines.front().back(), 'c');
}

TEST(ServerSlot, StoppingANeverConnectedSlotRaisesItsGenerationSilently) {
  ServerSlot slot("u:a", "f", 120, nullptr);
  slot.locked([](SlotState& s) {
    s.status = ServerStatus::error;
    s.error = "boom";
  });
  slot.stop();
  const auto state = slot.locked([](SlotState& s) { return s; });
  EXPECT_EQ(state.generation, 1u);
  EXPECT_EQ(state.status, ServerStatus::stopped);
  EXPECT_TRUE(state.stopped);
  EXPECT_FALSE(state.error);
  EXPECT_TRUE(slot.log_lines().empty());
}

}  // namespace
}  // namespace vexlo
