/*
 * Counts live FilesWithoutBirth objects and overrides statx and ioctl for the test program. While
 * the count is above zero, a successful statx loses its birth-time bit and value, and
 * FS_IOC_GETVERSION fails with ENOTTY. Otherwise both forward to the definitions that next finds.
 */
#include "support/birthless_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include "support/wrapped_calls.h"

namespace vexlo::test {
namespace {

// Atomic, because guards may be created and destroyed on different threads from those calling
// statx.
std::atomic<int> without_birth{0};

}  // namespace

FilesWithoutBirth::FilesWithoutBirth() { ++without_birth; }
FilesWithoutBirth::~FilesWithoutBirth() { --without_birth; }

}  // namespace vexlo::test

extern "C" int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* out) noexcept {
  static const auto system_statx =
      vexlo::test::next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
  const int r = system_statx(dir, path, flags, mask, out);
  if (r == 0 && vexlo::test::without_birth.load() > 0) {
    out->stx_mask &= ~static_cast<unsigned int>(STATX_BTIME);
    out->stx_btime = {};
  }
  return r;
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  // Only one pointer-sized argument is read and forwarded, whatever the request.
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == FS_IOC_GETVERSION && vexlo::test::without_birth.load() > 0) {
    errno = ENOTTY;
    return -1;
  }
  static const auto system_ioctl = vexlo::test::next<int (*)(int, unsigned long, ...)>("ioctl");
  return system_ioctl(fd, request, argument);
}
