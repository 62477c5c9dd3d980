#include "platform/process_groups.h"

#include <errno.h>
#include <signal.h>

namespace vexlo::platform {

void ProcessGroups::add(int pgid) {
  {
    std::lock_guard guard(mutex_);
    if (!closed_) {
      groups_.insert(pgid);
      return;
    }
  }
  kill_group(pgid);
}

void ProcessGroups::remove(int pgid) {
  std::lock_guard guard(mutex_);
  groups_.erase(pgid);
}

void ProcessGroups::kill_all() {
  std::set<int> groups;
  {
    std::lock_guard guard(mutex_);
    closed_ = true;
    groups.swap(groups_);
  }
  for (int pgid : groups) kill_group(pgid);
}

void ProcessGroups::kill_group(int pgid) {
  if (pgid > 1) ::kill(-pgid, SIGKILL);
}

std::expected<int, int> ProcessGroups::start(const std::function<std::expected<int, int>()>& start_child) {
  std::lock_guard guard(mutex_);
  if (closed_) return std::unexpected(ECANCELED);
  auto pid = start_child();
  if (pid) groups_.insert(*pid);
  return pid;
}

}  // namespace vexlo::platform
