#pragma once
// A step of a test's own between a program's checks and the start of its
// next child process: this test program's posix_spawn and posix_spawnp are
// wrapped, and the wrapper runs the step on the starting thread just before
// the system starts the child. With no step set, every start passes straight
// on.
#include <functional>

namespace vexlo::test {

// Runs `step` once, just before the next child process of this program
// starts.
void before_next_spawn(std::function<void()> step);

}  // namespace vexlo::test
