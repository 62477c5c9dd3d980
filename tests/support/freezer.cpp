/*
 * Makes a v1 freezer cgroup of this test's own under /sys/fs/cgroup/freezer, and leaves `dir_`
 * empty when that hierarchy or the group's `freezer.state` is not there. The destructor thaws the
 * group, kills its members and removes the folder.
 */
#include "support/freezer.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "support/pids_limit.h"

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {

std::atomic<int> groups_made{0};

}  // namespace

FreezerGroup::FreezerGroup() {
  const fs::path root = "/sys/fs/cgroup/freezer";
  // Named by process id and a counter: the second group of process 1234 is "vexlo-test-1234-2".
  const fs::path dir = root / ("vexlo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++groups_made));
  std::error_code ec;
  if (!fs::exists(root / "cgroup.procs") || !fs::create_directory(dir, ec)) return;
  // A folder made without `freezer.state` is removed again, so `ok()` stays false.
  if (!fs::exists(dir / "freezer.state")) {
    fs::remove(dir, ec);
    return;
  }
  dir_ = dir;
}

FreezerGroup::~FreezerGroup() {
  if (dir_.empty()) return;
  // Thaw comes first: frozen members take SIGKILL only once thawed.
  thaw();
  kill_cgroup_members(dir_);
  std::error_code ec;
  fs::remove(dir_, ec);
}

void FreezerGroup::thaw() {
  std::ofstream state(dir_ / "freezer.state");
  state << "THAWED";
}

}  // namespace vexlo::test
