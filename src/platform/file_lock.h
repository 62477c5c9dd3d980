#pragma once
// A lock held across processes: the exclusive flock of a lock file, for data
// that two processes may change at once (two apps on one data folder).
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs_at.h"

namespace vexlo::platform {

class FileLock {
 public:
  FileLock() = default;

  // Takes the lock of the file `path` (made with mode 0600, and its missing
  // folders with 0700, when they do not exist), waiting up to `wait` while
  // another holder keeps it (EWOULDBLOCK after that). A lock file removed or
  // replaced while it was being taken is taken again where it now is, so two
  // holders never hold two files of one name; a holder may therefore remove
  // the file (and its folder) as the last thing it does before letting go.
  // One that is never found where it was taken is given up after `wait` too.
  // `still_may`, where given, is asked before each open of the file and once
  // its lock is held (the way to it may have changed during the wait): its
  // error ends the take, nothing held. The error is the errno value.
  static std::expected<FileLock, int> acquire(const std::filesystem::path& path, std::chrono::milliseconds wait,
                                              const std::function<std::expected<void, int>()>& still_may = {});

  // Whether the lock is held (a default or moved-from object holds none).
  bool held() const { return fd_.valid(); }

  // The identity of the lock file held.
  std::expected<FileIdentity, int> identity() const { return identity_of(fd_.get()); }

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it lets the lock go
};

// The identity of whatever `path` names; a link as its last name gives the
// link's own.
std::expected<FileIdentity, int> path_identity(const std::filesystem::path& path);

// An open-file lock (F_OFD_*) on a whole file, for a lock a process keeps
// while it runs: like flock's it belongs to the open file and ends with it,
// and unlike flock's it can be looked at without taking it (through a
// descriptor opened for reading only, too). Errors are errno values.
//
// True when the open file `fd` now holds it, false when another holds it.
std::expected<bool, int> take_open_file_lock(int fd);
// True when another open file holds it.
std::expected<bool, int> open_file_lock_taken(int fd);

// Opens the lock file `name` in folder `dir_fd` with `flags` (mode 0600 when
// made): never through a link, and without waiting (a FIFO put there would
// hold the open until a writer came). Anything but a regular file is refused
// as ENOTSUP, so that the caller names it (lock_file_open_failure).
UniqueFd open_lock_file_at(int dir_fd, std::string_view name, int flags);

// "cannot open <path>: <why>" for the errno an open of the lock file `path`
// left, where a file that is not a regular one is said to be so.
std::string lock_file_open_failure(const std::filesystem::path& path);

}  // namespace vexlo::platform
