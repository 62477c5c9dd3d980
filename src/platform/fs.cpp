/*
 * Wraps POSIX file calls so the stores can write durably: new files are created exclusively with
 * mode 0600, written whole, fsynced and moved into place by rename, with the folder entry flushed
 * when asked. OwnTempFile names a per-writer temporary file from the pid and 64 random bits and
 * holds an exclusive flock on it while it exists; take_abandoned_temp_at removes such a file only
 * when it can take that flock itself. Errors are errno values.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/fs_at.h"

namespace vexlo::platform {

std::expected<void, int> write_file_synced(const std::filesystem::path& path, std::string_view data) {
  // Unlinking the old entry, never opening it, lets the O_EXCL create below refuse anything
  // planted in between; ENOENT only means nothing was there.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
  return write_new_file_at(AT_FDCWD, path, data);
}

std::expected<void, int> write_new_file_at(int dir, const std::filesystem::path& name, std::string_view data) {
  UniqueFd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!file.valid()) return std::unexpected(errno);
  // The descriptor is closed before the name it created is unlinked; errno is read as the
  // argument, before this body runs.
  const auto fail = [&](int error) -> std::expected<void, int> {
    file = UniqueFd();
    ::unlinkat(dir, name.c_str(), 0);
    return std::unexpected(error);
  };
  if (auto written = write_all(file.get(), data); !written) return fail(written.error());
  if (::fsync(file.get()) != 0) return fail(errno);
  // release() keeps UniqueFd from closing the descriptor again; an EINTR from close is not treated
  // as a failure.
  if (::close(file.release()) != 0 && errno != EINTR) return fail(errno);
  return {};
}

std::expected<void, int> rename_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  // Flushing the parent makes the rename itself durable; a failed flush is ignored because the
  // rename has already happened.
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
  // An empty parent, as from a bare file name, means the current folder.
  const auto path = dir.empty() ? std::filesystem::path(".") : dir;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

void sync_open_folder(int fd) { ::fsync(fd); }

std::expected<void, int> replace_file_synced(const std::filesystem::path& target, const std::filesystem::path& temp,
                                             std::string_view data, const std::function<void()>& before_rename,
                                             FolderSync folder) {
  if (auto written = write_file_synced(temp, data); !written) return written;
  if (before_rename) before_rename();
  // rename replaces target whole or not at all, so on failure only temp needs removing.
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

namespace {

// Names tried before a write gives up on finding a free one.
constexpr int own_temp_tries = 16;

// Fills from the right with the low nibble each time; hex_of(0x2a, 4) gives "002a".
std::string hex_of(std::uint64_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = hex[value & 0xF];
    value >>= 4;
  }
  return out;
}

std::filesystem::path own_temp_path(const std::filesystem::path& target) {
  std::uint64_t random = 0;
  // GRND_NONBLOCK makes getrandom fail instead of waiting when the pool is not ready yet.
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No random bytes yet (early boot): the address and the clock.
    random = reinterpret_cast<std::uintptr_t>(&random) ^ static_cast<std::uint64_t>(::time(nullptr));
  }
  std::filesystem::path path = target;
  // For target "notes.json" and pid 412 this gives "notes.412-" followed by 16 hex digits and
  // ".tmp", the form is_own_temp_name accepts for stem "notes".
  path.replace_extension();
  path += "." + std::to_string(::getpid()) + "-" + hex_of(random, 16) + ".tmp";
  return path;
}

// Compares the device and inode of the open file with those of what the name now holds, without
// following a link; false when either stat fails.
bool same_file_at(int fd, int dir_fd, const char* name) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

OwnTempFile::OwnTempFile(const std::filesystem::path& target, int folder)
    : target_(target), path_(own_temp_path(target)), folder_(folder < 0 ? AT_FDCWD : folder) {}

OwnTempFile::~OwnTempFile() {
  if (fd_ < 0) return;
  // Removed while still held: nobody else takes it for theirs meanwhile.
  if (same_file_at(fd_, folder_, own_name().c_str())) ::unlinkat(folder_, own_name().c_str(), 0);
  ::close(fd_);
}

std::filesystem::path OwnTempFile::own_name() const { return folder_ == AT_FDCWD ? path_ : path_.filename(); }

std::expected<void, int> OwnTempFile::write(std::string_view data) {
  // Loops until one file is both created and held; later tries draw a fresh name, and after 16
  // tries EEXIST is returned.
  for (int tries = 0; fd_ < 0; ++tries) {
    if (tries == own_temp_tries) return std::unexpected(EEXIST);
    if (tries > 0) path_ = own_temp_path(target_);
    const int fd =
        ::openat(folder_, own_name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    // Held, and still at its name: another writer that looked at it in the
    // instant before it was held may have taken it for a dead writer's.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file_at(fd, folder_, own_name().c_str())) {
      fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  // Leaves fd_ at -1, so the next write starts again with a fresh file and the destructor does
  // nothing.
  const auto fail = [&](int error) -> std::expected<void, int> {
    ::unlinkat(folder_, own_name().c_str(), 0);
    ::close(fd_);
    fd_ = -1;
    return std::unexpected(error);
  };
  if (auto written = write_all(fd_, data); !written) return fail(written.error());
  if (::fsync(fd_) != 0) return fail(errno);
  return {};
}

std::expected<void, int> OwnTempFile::put_over(const std::filesystem::path& target) {
  if (fd_ < 0) return std::unexpected(EBADF);
  // With a folder descriptor only the target's last name is used, resolved in that folder like the
  // temp's.
  const std::filesystem::path target_name = folder_ == AT_FDCWD ? target : target.filename();
  if (::renameat(folder_, own_name().c_str(), folder_, target_name.c_str()) != 0) return std::unexpected(errno);
  ::close(fd_);
  // fd_ at -1 keeps the destructor from unlinking a name that now belongs to the target.
  fd_ = -1;
  return {};
}

bool is_own_temp_name(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem) || !name.ends_with(".tmp")) return false;
  name.remove_prefix(stem.size());
  name.remove_suffix(4);
  // ".<pid>-<16 hex digits>"
  if (name.size() < 19 || name[0] != '.') return false;
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash < 2 || name.size() - dash - 1 != 16) return false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (i == dash) continue;
    const char c = name[i];
    const bool digit = c >= '0' && c <= '9';
    // Before the dash only decimal digits pass; after it lowercase a to f pass too, so
    // ".412-0123456789abcdef" is accepted and an uppercase hex digit is not.
    if (!digit && (i < dash || c < 'a' || c > 'f')) return false;
  }
  return true;
}

std::expected<bool, int> take_abandoned_temp(const std::filesystem::path& path) {
  return take_abandoned_temp_at(AT_FDCWD, path);
}

std::expected<bool, int> take_abandoned_temp_at(int dir, const std::filesystem::path& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    return std::unexpected(errno);
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  // O_NONBLOCK keeps the open from waiting if a FIFO replaced the regular file after the fstatat
  // above.
  const UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT) return true;
    return std::unexpected(errno);
  }
  // A live writer holds this flock for the file's whole life, so EWOULDBLOCK means its writer
  // still runs.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    return std::unexpected(errno);
  }
  if (!same_file_at(fd.get(), dir, name.c_str())) return true;  // gone, or another file there now
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno);
  return true;
}

std::expected<void, int> link_file(const std::filesystem::path& existing, const std::filesystem::path& name) {
  return link_file_at(AT_FDCWD, existing, name);
}

std::expected<void, int> link_file_at(int dir, const std::filesystem::path& existing,
                                      const std::filesystem::path& name) {
  // Flag 0 makes linkat link a symbolic link at `existing` itself rather than its target.
  if (::linkat(dir, existing.c_str(), dir, name.c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> rename_no_replace_at(int dir, const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) != 0) return std::unexpected(errno);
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

// Strictly below PATH_MAX leaves room for the terminating NUL.
bool name_fits(const std::filesystem::path& path) { return path.native().size() < PATH_MAX; }

std::filesystem::path descriptor_name(int fd) { return std::filesystem::path(descriptor_names) / std::to_string(fd); }

std::optional<std::filesystem::path> open_name(int fd) {
  auto name = descriptor_name(fd);
  struct stat named {};
  struct stat open {};
  // stat follows the /proc link while fstat reads the descriptor, so a missing or covered /proc
  // gives none.
  if (::stat(name.c_str(), &named) != 0 || ::fstat(fd, &open) != 0) return std::nullopt;
  if (named.st_dev != open.st_dev || named.st_ino != open.st_ino) return std::nullopt;
  return name;
}

std::expected<void, int> create_private_dirs(const std::filesystem::path& dir) {
  // Recurses up to the nearest existing folder, then makes each missing one on the way back down.
  auto found = is_folder(dir);
  if (!found) return std::unexpected(found.error());
  if (*found) return {};
  const auto parent = dir.parent_path();
  // An open descriptor's name is the system's, never one to make: where it
  // is missing, /proc is unmounted or covered, and what would be made there
  // is far from the folder it named.
  if (parent == descriptor_names) return std::unexpected(ENOENT);
  // The root's parent is itself and a relative path ends in an empty parent; both stop the
  // recursion.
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
