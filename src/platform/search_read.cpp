#include "platform/search_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs_at.h"

namespace vexlo::platform {

std::expected<void, int> read_regular_file_into(int dir_fd, const char* name, std::size_t max_bytes,
                                                std::string& buffer, const std::function<bool()>& stop) {
  int raw = -1;
  do {
    raw = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return std::unexpected(errno);
  const UniqueFd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  // The size the file gives is no bound of what it holds: files of /proc and
  // /sys, and some of FUSE, give 0 and are read to their end all the same.
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > max_bytes) return std::unexpected(EFBIG);
  int error = 0;
  bool larger = false;
  // The buffer is filled by the reads themselves, never cleared first; one
  // byte past the bound tells a larger file.
  buffer.resize_and_overwrite(max_bytes + 1, [&](char* data, std::size_t room) {
    std::size_t done = 0;
    while (done < room) {
      if (done > 0 && stop && stop()) {
        error = ECANCELED;
        break;
      }
      const ssize_t n = ::read(fd.get(), data + done, std::min(room - done, read_step_bytes));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    larger = done > max_bytes;
    return done;
  });
  if (error != 0) return std::unexpected(error);
  if (larger) return std::unexpected(EFBIG);
  return {};
}

std::expected<std::size_t, int> read_more_into(int fd, std::size_t max_bytes, std::string& buffer) {
  const std::size_t had = buffer.size();
  int error = 0;
  buffer.resize_and_overwrite(had + max_bytes, [&](char* data, std::size_t) {
    for (;;) {
      const ssize_t n = ::read(fd, data + had, std::min(max_bytes, read_step_bytes));
      if (n >= 0) return had + static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      error = errno;
      return had;
    }
  });
  if (error != 0) return std::unexpected(error);
  return buffer.size() - had;
}

}  // namespace vexlo::platform
