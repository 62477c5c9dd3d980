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
  EXPECT_EQ(only_line(slot), "00:00:05 a\nb");
  clock->set_wall(system_clock::time_point(-seconds(3600)));  // 1969
  slot.log("");
  EXPECT_EQ(only_line(slot), "00:00:00 ");
  clock->set_wall(system_clock::time_point(seconds(86'400 + 13 * 3600 + 7 * 60 + 9)));
  slot.log("x\u202Ey\u200Bz");
  EXPECT_EQ(only_line(slot), "13:07:09 xyz");
  slot.log(std::string(5'000, 'v'));
  EXPECT_EQ(only_line(slot), "13:07:09 " + std::string(4'000, 'v'));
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
