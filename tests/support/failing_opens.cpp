/*
 * Makes this program's own open, openat, stat, lstat, write, fsync and rename answer a planned
 * error for one kind of call on one file name, and hands every other call on to the function that
 * `next` looks up. A FailingCalls constructor stores the plan in `failure` under the mutex and
 * then sets the two atomics. Each wrapper asks `planned_error`, which checks the atomics without
 * locking, then matches call kind and last name under the lock, spends the passing calls first and
 * then counts failures. Write and fsync find their file's name through `name_of_fd`.
 */
#include "support/failing_opens.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "support/wrapped_calls.h"
#include "support/write_steps.h"

namespace vexlo::test {
namespace {

// One planned failure. `left` is the number of failures still to give, and `failed` is the number
// already given.
struct Failure {
  FileCall call = FileCall::open;
  std::string file_name;
  int error = 0;
  int left = 0;  // < 0: without end
  int failed = 0;
  int passing = 0;  // calls still let through before the failures
};

// Guards every field of `failure`. The atomics below let calls skip it.
std::mutex failure_mutex;
Failure failure;
// Set while a failure is planned: every other call takes no lock (a child
// forked while another thread held it could wait forever).
std::atomic<bool> armed{false};
// The call that is planned to fail, read without the lock.
std::atomic<FileCall> armed_call{FileCall::open};

// The last name of `path`.
const char* last_name(const char* path) {
  // Matching is by last name only, so "dir/notes.txt" and "notes.txt" both give "notes.txt". A
  // path without a slash is returned whole.
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The error the next `call` on the file named `path` answers, or 0.
int planned_error(FileCall call, const char* path) {
  // Lock-free first test: while nothing is planned, or a different kind of call is planned, no
  // wrapper takes the mutex.
  if (!armed.load() || armed_call.load() != call || path == nullptr) return 0;
  std::lock_guard lock(failure_mutex);
  // `left` 0 means the plan is spent, or `times` was 0. Example with times 2 and passing 1: the
  // first match passes, the second and third fail, and the fourth passes again with `failed` at 2.
  if (failure.left == 0 || failure.call != call || failure.file_name != last_name(path)) return 0;
  if (failure.passing > 0) {
    --failure.passing;
    return 0;
  }
  // A negative `left` is never counted down, so such a plan fails every match until the object
  // ends.
  if (failure.left > 0) --failure.left;
  ++failure.failed;
  return failure.error;
}

// The same for a call on the open file `fd`, known by the name it was
// opened under.
int planned_error(FileCall call, int fd) {
  // The atomics are checked before the descriptor's name is looked up, so unplanned writes and
  // flushes skip that lookup. A descriptor with no known name never fails.
  if (!armed.load() || armed_call.load() != call) return 0;
  const std::string path = name_of_fd(fd);
  return path.empty() ? 0 : planned_error(call, path.c_str());
}

// Reports failure the way the system calls do: -1, with the error in errno.
int fail_with(int error) {
  errno = error;
  return -1;
}

}  // namespace

// The plan is filled in before `armed` turns true, so a call that sees `armed` finds a complete
// plan under the lock.
FailingCalls::FailingCalls(FileCall call, std::string file_name, int error, int times, int passing) {
  std::lock_guard lock(failure_mutex);
  failure = {call, std::move(file_name), error, times, 0, passing};
  armed_call = call;
  armed = true;
}

// Back to the default plan with `armed` false, so later calls skip the lock again.
FailingCalls::~FailingCalls() {
  std::lock_guard lock(failure_mutex);
  failure = {};
  armed = false;
}

// Counts only failures given; calls let through by `passing` are not counted.
int FailingCalls::failed() const {
  std::lock_guard lock(failure_mutex);
  return failure.failed;
}

}  // namespace vexlo::test

namespace {

using vexlo::test::FileCall;
using vexlo::test::planned_error;

// The variadic mode is read only when the flags say one was passed: O_CREAT, or all bits of
// O_TMPFILE. In every other case 0 is handed on.
mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// `before_open` runs before the planned check, so it is reached even for an open that is made to
// fail.
extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  vexlo::test::before_open(path);
  if (const int error = planned_error(FileCall::open, path); error != 0) return vexlo::test::fail_with(error);
  // Looked up once on the first call and kept in a function-local static. The mode is always
  // forwarded, as 0 when none was given.
  static const auto system_openat = vexlo::test::next<int (*)(int, const char*, int, ...)>("openat");
  return system_openat(dir_fd, path, flags, mode);
}

// The same function under its large-file name.
extern "C" int openat64(int dir_fd, const char* path, int flags, ...) __attribute__((alias("openat")));

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  vexlo::test::before_open(path);
  if (const int error = planned_error(FileCall::open, path); error != 0) return vexlo::test::fail_with(error);
  static const auto system_open = vexlo::test::next<int (*)(const char*, int, ...)>("open");
  return system_open(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// The stat wrappers match on the path given. Each of stat64 and lstat64 resolves its own next
// function.
extern "C" int stat(const char* __restrict path, struct stat* __restrict buf) {
  if (const int error = planned_error(FileCall::stat, path); error != 0) return vexlo::test::fail_with(error);
  static const auto system_stat = vexlo::test::next<int (*)(const char*, struct stat*)>("stat");
  return system_stat(path, buf);
}

extern "C" int stat64(const char* __restrict path, struct stat64* __restrict buf) {
  if (const int error = planned_error(FileCall::stat, path); error != 0) return vexlo::test::fail_with(error);
  static const auto system_stat = vexlo::test::next<int (*)(const char*, struct stat64*)>("stat64");
  return system_stat(path, buf);
}

extern "C" int lstat(const char* __restrict path, struct stat* __restrict buf) {
  if (const int error = planned_error(FileCall::lstat, path); error != 0) return vexlo::test::fail_with(error);
  static const auto system_lstat = vexlo::test::next<int (*)(const char*, struct stat*)>("lstat");
  return system_lstat(path, buf);
}

extern "C" int lstat64(const char* __restrict path, struct stat64* __restrict buf) {
  if (const int error = planned_error(FileCall::lstat, path); error != 0) return vexlo::test::fail_with(error);
  static const auto system_lstat = vexlo::test::next<int (*)(const char*, struct stat64*)>("lstat64");
  return system_lstat(path, buf);
}

// A write is matched by the name its descriptor was opened under, not by a path.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (const int error = planned_error(FileCall::write, fd); error != 0) return vexlo::test::fail_with(error);
  static const auto system_write = vexlo::test::next<ssize_t (*)(int, const void*, size_t)>("write");
  return system_write(fd, data, size);
}

// `before_fsync` runs before the planned check, as `before_open` does for opens.
extern "C" int fsync(int fd) {
  vexlo::test::before_fsync(fd);
  if (const int error = planned_error(FileCall::fsync, fd); error != 0) return vexlo::test::fail_with(error);
  static const auto system_fsync = vexlo::test::next<int (*)(int)>("fsync");
  return system_fsync(fd);
}

extern "C" int rename(const char* from, const char* to) {
  vexlo::test::before_rename(from);
  // The old name is checked before the new one. If both end in the planned name and the first
  // check is let through by `passing`, the second check spends another count.
  if (const int error = planned_error(FileCall::rename, from); error != 0) return vexlo::test::fail_with(error);
  if (const int error = planned_error(FileCall::rename, to); error != 0) return vexlo::test::fail_with(error);
  static const auto system_rename = vexlo::test::next<int (*)(const char*, const char*)>("rename");
  return system_rename(from, to);
}
