#include "platform/process_groups.h"

#include <signal.h>

namespace vexlo::platform {

void ProcessGroups::add(int pgid) {
  std::lock_guard guard(mutex_);
  groups_.insert(pgid);
}

void ProcessGroups::remove(int pgid) {
  std::lock_guard guard(mutex_);
  groups_.erase(pgid);
}

void ProcessGroups::kill_all() {
  std::set<int> groups;
  {
    std::lock_guard guard(mutex_);
    groups.swap(groups_);
  }
  for (int pgid : groups) kill_group(pgid);
}

void ProcessGroups::kill_group(int pgid) {
  if (pgid > 1) ::kill(-pgid, SIGKILL);
}

}  // namespace vexlo::platform
