/*
 * Lowers, for the calling thread (pid 0), the effective capabilities that bypass permission bits,
 * keeping the read set to restore; the destructor restores it only when lowering succeeded.
 */
#include "support/permissions_count.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vexlo::test {

PermissionsCount::PermissionsCount() {
  header_.version = _LINUX_CAPABILITY_VERSION_3;
  header_.pid = 0;
  if (::syscall(SYS_capget, &header_, saved_) != 0) return;
  __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
  // Both capabilities are numbered below 32, so they sit in the first 32-bit word.
  lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
}

PermissionsCount::~PermissionsCount() {
  if (active_) ::syscall(SYS_capset, &header_, saved_);
}

}  // namespace vexlo::test
