#pragma once
// A freezer cgroup of a test's own, to hold processes that a kill cannot end
// until the test lets them go: a frozen process takes SIGKILL only once it
// is thawed. That is the first (v1) freezer's way; the freeze of the unified
// hierarchy lets a kill through, so where only that one is there, ok() is
// false (the test skips).
#include <filesystem>

namespace vexlo::test {

class FreezerGroup {
 public:
  // A new, empty group that is not frozen.
  FreezerGroup();
  // Thaws the group, kills what is in it and removes it.
  ~FreezerGroup();
  FreezerGroup(const FreezerGroup&) = delete;
  FreezerGroup& operator=(const FreezerGroup&) = delete;
  bool ok() const { return !dir_.empty(); }

  // The group's folder: a process that writes its id into `cgroup.procs`
  // there, and whatever it starts from then on, is in the group; one that
  // writes FROZEN into `freezer.state` freezes it.
  const std::filesystem::path& dir() const { return dir_; }
  // Lets the group's processes go on.
  void thaw();

 private:
  std::filesystem::path dir_;
};

}  // namespace vexlo::test
