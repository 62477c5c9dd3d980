#pragma once
// Makes permission bits count for the calling thread even when the tests run
// as root, by dropping the capabilities that bypass them (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH; restored at the end). Work done in the calling thread
// then meets a folder closed by its mode as any user meets it.
#include <linux/capability.h>

namespace vexlo::test {

class PermissionsCount {
 public:
  PermissionsCount();
  ~PermissionsCount();
  PermissionsCount(const PermissionsCount&) = delete;
  PermissionsCount& operator=(const PermissionsCount&) = delete;

  // Whether the capabilities were dropped (a test that needs them gone fails
  // or skips when they were not).
  bool active() const { return active_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace vexlo::test
