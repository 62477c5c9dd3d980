/*
 * Saves a user-chosen file by writing the whole content to a hidden temporary sibling, flushing it
 * to disk and renaming it over the target, then flushing the folder. replace_file first resolves a
 * symbolic link to the file it names, so the link stays and its target is replaced. write_temp
 * copies an existing file's permission bits onto the new file and removes the temporary on any
 * failure.
 */
#include "platform/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/fs_at.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

// Writes the temporary file; it is removed again on any failure.
std::expected<void, int> write_temp(const fs::path& tmp, std::string_view data, const struct stat* existing) {
  // O_EXCL makes the open fail when the name already exists, rather than writing into some other
  // file.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  std::expected<void, int> result = write_all(fd, data);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  if (result && existing != nullptr && ::fchmod(fd, existing->st_mode & 07777) != 0) result = std::unexpected(errno);
  if (result && ::fsync(fd) != 0) result = std::unexpected(errno);
  // A close that fails with EINTR does not turn a successful write into a failure.
  if (::close(fd) != 0 && result && errno != EINTR) result = std::unexpected(errno);
  if (!result) ::unlink(tmp.c_str());
  return result;
}

}  // namespace

std::expected<void, int> replace_file(const fs::path& path, std::string_view data) {
  fs::path target = path;
  struct stat link_st {};
  if (::lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    // When canonical fails, the link's own path stays the target and the rename replaces the link
    // itself.
    if (!ec) target = std::move(resolved);
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);

  // The atomic counter gives each save in this process a distinct name: "notes.txt" in process 412
  // with counter 3 becomes ".notes.txt.save-412-3", in the same folder, which keeps the rename on
  // one file system.
  static std::atomic<unsigned> counter{0};
  fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".save-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(counter++));
  if (auto written = write_temp(tmp, data, exists ? &st : nullptr); !written) return written;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  // A bare file name has an empty parent; "." then stands for the working folder.
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: the rename itself succeeded
    ::close(dir);
  }
  return {};
}

}  // namespace vexlo::platform
