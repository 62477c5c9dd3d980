#pragma once
// Looks at processes through /proc, for tests that check what a kill left.
#include <chrono>
#include <vector>

namespace vexlo::test {

// Processes of group `pgid` that are alive (zombies do not count).
std::vector<int> live_group_members(int pgid);

// Waits until group `pgid` has no live process; true when it came to that
// within `timeout`.
bool wait_group_gone(int pgid, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace vexlo::test
