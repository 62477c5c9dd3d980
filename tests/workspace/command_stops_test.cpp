#include "workspace/command_stops.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

using namespace std::chrono_literals;

// Stops on a clock the test moves.
struct Stops {
  explicit Stops(CommandStops::Bounds bounds = {}) : stops(bounds, [this] { return now; }) {}
  CommandStops::Clock::time_point now{};
  CommandStops stops;
};

TEST(CommandStops, AStopWaitsForItsRunNoLongerThanItsBound) {
  const CommandStops::Bounds bounds;
  for (const auto& [waited, stopped] :
       {std::pair{0ns, true}, std::pair{std::chrono::nanoseconds(bounds.wait_for_run), true},
        std::pair{std::chrono::nanoseconds(bounds.wait_for_run) + 1ns, false}}) {
    SCOPED_TRACE(std::to_string(waited.count()) + " ns");
    Stops s;
    s.stops.request_stop("call_0");
    s.now += waited;
    EXPECT_EQ(s.stops.ids(), stopped ? std::vector<std::string>{"call_0"} : std::vector<std::string>{});
    const auto flag = s.stops.start("call_0");
    EXPECT_EQ(flag->load(), stopped);
    // A run is stopped however long it has run.
    s.now += 1h;
    s.stops.request_stop("call_0");
    EXPECT_TRUE(flag->load());
    s.stops.end("call_0");
    EXPECT_EQ(s.stops.ids(), std::vector<std::string>{});
  }
}

// However many stops come for runs that never come, only the newest
// max_waiting are kept: the oldest goes first; a running one never goes.
TEST(CommandStops, StopsWaitingForTheirRunsAreBoundedInNumber) {
  const CommandStops::Bounds bounds;
  Stops s;
  const auto running = s.stops.start("running");
  for (int i = 0; i < 10'000; ++i) {
    s.stops.request_stop("never-" + std::to_string(i));
    s.now += 1us;
  }
  EXPECT_EQ(s.stops.ids().size(), bounds.max_waiting + 1);
  EXPECT_FALSE(running->load());
  s.stops.request_stop("running");
  EXPECT_TRUE(running->load());
  const std::string newest = "never-" + std::to_string(10'000 - 1);
  const std::string oldest_kept = "never-" + std::to_string(10'000 - bounds.max_waiting);
  const std::string dropped = "never-" + std::to_string(10'000 - bounds.max_waiting - 1);
  EXPECT_TRUE(s.stops.start(newest)->load());
  EXPECT_TRUE(s.stops.start(oldest_kept)->load());
  EXPECT_FALSE(s.stops.start(dropped)->load());
}

// A stop asked again for a run still to come waits from the later ask.
TEST(CommandStops, AStopAskedAgainWaitsFromTheLaterAsk) {
  const CommandStops::Bounds bounds;
  Stops s;
  s.stops.request_stop("a");
  s.now += bounds.wait_for_run;
  s.stops.request_stop("a");
  s.now += bounds.wait_for_run;
  EXPECT_TRUE(s.stops.start("a")->load());
}

}  // namespace
}  // namespace vexlo
