// The link-swap race on every file tool: while a project folder and a link to
// a folder outside trade places in a tight loop, each tool is called 300 times
// on a path through that folder. Prints, per tool, how many calls answered,
// how many were refused, and how many leaked outside text (answers, or files
// written); the last row checks the files themselves.
#include <cstdio>

#include "support/swap_loop.h"

int main() {
  constexpr int calls = 300;
  int leaks = 0;
  std::printf("%-20s %6s %9s %8s %6s\n", "tool", "calls", "answered", "refused", "leaks");
  for (const vexlo::test::SwapLoopCount& c : vexlo::test::run_swap_loop(calls)) {
    std::printf("%-20s %6d %9d %8d %6d\n", c.tool.c_str(), c.calls, c.answered, c.refused, c.leaks);
    leaks += c.leaks;
  }
  std::printf("outside text seen: %d\n", leaks);
  return leaks == 0 ? 0 : 1;
}
