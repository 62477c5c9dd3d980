#include "support/mcp_fixture.h"

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

using namespace std::chrono_literals;

// A wait asks at once at first and ever less often as it goes on: waits for
// a driver's state that last minutes on a loaded machine (a restart, say)
// once asked it every 2 ms, and the overviews they asked for, with the test
// and the driver answering them, took the processors from the server they
// waited for.
TEST(Eventually, LooksLessOftenTheLongerAWaitLasts) {
  const struct {
    std::chrono::milliseconds waited, pause;
  } cases[] = {{0ms, 2ms}, {10ms, 2ms}, {80ms, 10ms}, {400ms, 50ms}, {1s, 50ms}, {1h, 50ms}};
  for (const auto& c : cases) EXPECT_EQ(poll_pause(c.waited), c.pause) << c.waited.count();

  // The looks of a minute's wait.
  std::size_t looks = 0;
  for (std::chrono::milliseconds waited{0}; waited < 1min; waited += poll_pause(waited)) ++looks;
  EXPECT_LE(looks, 1'300u);
}

}  // namespace
}  // namespace vexlo::test
