#include "platform/fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs_at.h"

namespace vexlo::platform {

std::expected<void, int> write_file_synced(const std::filesystem::path& path, std::string_view data) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!file.valid()) return std::unexpected(errno);
  const auto fail = [&](int error) -> std::expected<void, int> {
    file = UniqueFd();
    ::unlink(path.c_str());
    return std::unexpected(error);
  };
  if (auto written = write_all(file.get(), data); !written) return fail(written.error());
  if (::fsync(file.get()) != 0) return fail(errno);
  if (::close(file.release()) != 0 && errno != EINTR) return fail(errno);
  return {};
}

std::expected<void, int> rename_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  sync_folder(to.parent_path());
  return {};
}

std::expected<void, int> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return std::unexpected(errno);
  return {};
}

void sync_folder(const std::filesystem::path& dir) {
  const auto path = dir.empty() ? std::filesystem::path(".") : dir;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

std::expected<void, int> replace_file_synced(const std::filesystem::path& target, const std::filesystem::path& temp,
                                             std::string_view data, const std::function<void()>& before_rename,
                                             FolderSync folder) {
  if (auto written = write_file_synced(temp, data); !written) return written;
  if (before_rename) before_rename();
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  if (folder == FolderSync::now) sync_folder(target.parent_path());
  return {};
}

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_regular_file(path, max_bytes);
}

std::expected<void, int> link_file(const std::filesystem::path& existing, const std::filesystem::path& name) {
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

namespace {

// Whether `dir` is a folder (a link to one counts): false when nothing is
// there, the system's error when it cannot tell, so that a failed look is
// never taken for a missing folder.
std::expected<bool, int> is_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno == ENOENT) return false;
  return std::unexpected(errno);
}

}  // namespace

std::expected<void, int> create_private_dirs(const std::filesystem::path& dir) {
  auto found = is_folder(dir);
  if (!found) return std::unexpected(found.error());
  if (*found) return {};
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = create_private_dirs(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(errno);
  // Made meanwhile by another, or something else stands there.
  found = is_folder(dir);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(ENOTDIR);
  return {};
}

}  // namespace vexlo::platform
