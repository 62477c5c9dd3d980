#include "platform/slow_peers.h"

#include <gtest/gtest.h>

namespace vexlo::platform {
namespace {

// Only a whole number from 1 up lengthens the limits, and never past the
// bound; anything else leaves them as they are.
TEST(SlowPeers, TheFactorIsAWholeNumberFromOneToItsBound) {
  const struct {
    const char* text;
    int factor;
  } cases[] = {
      {nullptr, 1}, {"", 1},    {"1", 1},  {"4", 4},  {"10", 10}, {"11", 10}, {"99999999999999999999", 10}, {"0", 1},
      {"-3", 1},    {"2.5", 1}, {" 4", 1}, {"4 ", 1}, {"+4", 1},  {"x", 1},   {"-99999999999999999999", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slow_peer_factor_of(c.text), c.factor) << (c.text ? c.text : "(unset)");
  }
}

}  // namespace
}  // namespace vexlo::platform
