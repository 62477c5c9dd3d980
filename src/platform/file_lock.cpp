#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/fs.h"

namespace vexlo::platform {

namespace {

// The pauses between tries while another holder keeps the lock.
constexpr auto first_pause = std::chrono::milliseconds(1);
constexpr auto longest_pause = std::chrono::milliseconds(25);

}  // namespace

std::expected<FileLock, int> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(first_pause);
  for (;;) {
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
    if (named && *named == *held) return FileLock(std::move(fd));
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

}  // namespace vexlo::platform
