#pragma once
// The registry of live child process groups. Every child runs in a group of
// its own; whatever is still registered is killed when the program exits.
#include <mutex>
#include <set>

namespace vexlo::platform {

class ProcessGroups {
 public:
  void add(int pgid);
  void remove(int pgid);
  // Sends SIGKILL to every registered group and forgets them.
  void kill_all();
  // Sends SIGKILL to one group (ignoring a group that is already gone).
  static void kill_group(int pgid);

 private:
  std::mutex mutex_;
  std::set<int> groups_;
};

}  // namespace vexlo::platform
