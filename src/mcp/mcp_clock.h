#pragma once
// Time as the MCP manager sees it: steady time for its 60-second windows and
// restart delays, the wall clock for log lines. Tests give the manager a
// clock of their own that moves on when told to.
#include <chrono>
#include <thread>

namespace vexlo {

class McpClock {
 public:
  virtual ~McpClock() = default;
  virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
  virtual std::chrono::system_clock::time_point wall_now() const { return std::chrono::system_clock::now(); }
  // The wait before an automatic restart.
  virtual void sleep_for(std::chrono::milliseconds duration) const { std::this_thread::sleep_for(duration); }
};

}  // namespace vexlo
