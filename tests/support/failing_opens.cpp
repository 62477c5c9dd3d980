#include "support/failing_opens.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace vexlo::test {
namespace {

struct Failure {
  std::string file_name;
  int error = 0;
  int left = 0;  // < 0: without end
  int failed = 0;
  int passing = 0;  // opens still let through before the failures
};

std::mutex failure_mutex;
Failure failure;
// Set while a failure is planned: every other open takes no lock (a child
// forked while another thread held it could wait forever).
std::atomic<bool> armed{false};

// The error the next open of `path` answers, or 0.
int planned_error(const char* path) {
  if (!armed.load()) return 0;
  std::lock_guard lock(failure_mutex);
  if (failure.left == 0 || path == nullptr) return 0;
  const char* slash = std::strrchr(path, '/');
  if (failure.file_name != (slash != nullptr ? slash + 1 : path)) return 0;
  if (failure.passing > 0) {
    --failure.passing;
    return 0;
  }
  if (failure.left > 0) --failure.left;
  ++failure.failed;
  return failure.error;
}

using OpenAt = int (*)(int, const char*, int, ...);

// The C library's own openat.
OpenAt system_openat() {
  static const auto open_at = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
  return open_at;
}

int wrapped_openat(int dir_fd, const char* path, int flags, mode_t mode) {
  if (const int error = planned_error(path); error != 0) {
    errno = error;
    return -1;
  }
  return system_openat()(dir_fd, path, flags, mode);
}

}  // namespace

FailingOpens::FailingOpens(std::string file_name, int error, int times, int passing) {
  std::lock_guard lock(failure_mutex);
  failure = {std::move(file_name), error, times, 0, passing};
  armed = true;
}

FailingOpens::~FailingOpens() {
  std::lock_guard lock(failure_mutex);
  failure = {};
  armed = false;
}

int FailingOpens::failed() const {
  std::lock_guard lock(failure_mutex);
  return failure.failed;
}

}  // namespace vexlo::test

namespace {

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return vexlo::test::wrapped_openat(dir_fd, path, flags, mode);
}

// The same function under its large-file name.
extern "C" int openat64(int dir_fd, const char* path, int flags, ...) __attribute__((alias("openat")));
