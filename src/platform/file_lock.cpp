#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "base/os_error.h"
#include "platform/fs.h"

namespace vexlo::platform {

namespace {

// The pauses between tries while another holder keeps the lock.
constexpr auto first_pause = std::chrono::milliseconds(1);
constexpr auto longest_pause = std::chrono::milliseconds(25);

struct flock whole_file_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

std::expected<FileLock, int> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait,
                                               const std::function<std::expected<void, int>()>& still_may) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(first_pause);
  const auto may = [&]() -> std::expected<void, int> { return still_may ? still_may() : std::expected<void, int>{}; };
  for (;;) {
    if (auto ok = may(); !ok) return std::unexpected(ok.error());
    if (path.has_parent_path()) {
      if (auto made = create_private_dirs(path.parent_path()); !made) return std::unexpected(made.error());
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd.valid()) {
      // The folder went (its holder removed it with the lock) after it was
      // made above: made again.
      if (errno == ENOENT && std::chrono::steady_clock::now() < deadline) continue;
      return std::unexpected(errno);
    }
    for (;;) {
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return std::unexpected(errno);
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(EWOULDBLOCK);
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(longest_pause));
    }
    // The holder before us may have removed the file (its folder purged) or
    // put another in its place: then the lock is on a file nobody else sees.
    const auto held = identity_of(fd.get());
    if (!held) return std::unexpected(held.error());
    const auto named = path_identity(path);
    if (named && *named == *held) {
      if (auto ok = may(); !ok) return std::unexpected(ok.error());
      return FileLock(std::move(fd));
    }
    if (!named && named.error() != ENOENT) return std::unexpected(named.error());
    // Replaced again each time it was taken: given up at the end of the wait
    // as a lock held elsewhere is.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(EWOULDBLOCK);
  }
}

std::expected<FileIdentity, int> path_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<bool, int> take_open_file_lock(int fd) {
  struct flock lock = whole_file_lock();
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  return std::unexpected(errno);
}

std::expected<bool, int> open_file_lock_taken(int fd) {
  struct flock lock = whole_file_lock();
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return std::unexpected(errno);
  return lock.l_type != F_UNLCK;
}

UniqueFd open_lock_file_at(int dir_fd, std::string_view name, int flags) {
  UniqueFd fd(::openat(dir_fd, std::string(name).c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat st {};
  if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
    fd = UniqueFd();
    errno = ENOTSUP;
  }
  return fd;
}

std::string lock_file_open_failure(const std::filesystem::path& path) {
  if (errno == ENOTSUP) return path.string() + " is not a regular file";
  return "cannot open " + path.string() + ": " + os_error_text(errno);
}

}  // namespace vexlo::platform
