#pragma once
// The link-swap race, tried on the file tools: while a folder of the project
// and a link to a folder outside it trade places in a tight loop, each tool is
// called many times on a path through that folder. An answer or a file that
// shows the outside folder's text is a leak.
#include <string>
#include <vector>

namespace vexlo::test {

struct SwapLoopCount {
  std::string tool;
  int calls = 0;
  int answered = 0;  // calls that succeeded
  int refused = 0;   // calls that answered an error
  int leaks = 0;     // answers holding outside text, or outside text written into a file
};

// Runs `calls` calls of each tool under the swap loop, in its own temporary
// project. The last row, "files", counts files left with outside text inside
// the project and outside files that were changed.
std::vector<SwapLoopCount> run_swap_loop(int calls);

}  // namespace vexlo::test
