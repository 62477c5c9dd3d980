#pragma once
// The registry of live child process groups. Every child runs in a group of
// its own; whatever is still registered is killed when the program exits.
#include <expected>
#include <functional>
#include <mutex>
#include <set>

namespace vexlo::platform {

class ProcessGroups {
 public:
  void add(int pgid);
  void remove(int pgid);
  // Sends SIGKILL to every registered group and forgets them. From then on
  // the registry is closed: a group added later is killed at once and
  // `start` refuses to start anything.
  void kill_all();
  // Sends SIGKILL to one group (ignoring a group that is already gone).
  static void kill_group(int pgid);

  // Runs `start_child` (which starts a child as the leader of a new group
  // and answers its process id, or an error number) under the registry's
  // lock and registers the new group. An exit in progress therefore either
  // kills the new group or keeps it from starting (ECANCELED).
  std::expected<int, int> start(const std::function<std::expected<int, int>()>& start_child);

 private:
  std::mutex mutex_;
  std::set<int> groups_;
  bool closed_ = false;
};

}  // namespace vexlo::platform
