/*
 * Wraps Linux *at system calls so that callers work from an open folder descriptor rather than a
 * path that could change between a check and a use, and reports failures as errno values in
 * std::expected. UniqueFd owns each descriptor these calls hand back. Folder listings, stats and
 * stamps are taken through the entry's own descriptor or with links left unfollowed. Entry ids are
 * built from statx data and the inode generation, and compared member by member. open_beneath and
 * open_beneath_at resolve paths under a root with openat2, and fall back to a name-by-name walk on
 * kernels that lack it.
 */
#include "platform/fs_at.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace vexlo::platform {
namespace fs = std::filesystem;

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this guard, a self-move would close the held descriptor and then keep its now-closed
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

// Fifos, sockets and devices all fall to other here; stat_at tells them apart through SpecialKind.
EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISLNK(mode)) return EntryType::symlink;
  return EntryType::other;
}

// Only EINTR is retried, and any other failure leaves errno set for the caller to read. The
// default mode of 0 is ignored by openat unless O_CREAT or O_TMPFILE is given.
int open_retrying(int dir_fd, const char* name, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::openat(dir_fd, name, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Reads `fd` to its end, handing each piece to `take`; EFBIG when `take`
// answers false.
template <class Take>
std::expected<void, int> read_pieces(int fd, Take take) {
  // Each piece points into this stack buffer and is valid only during its `take` call, so `take`
  // must copy what it keeps.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return {};
    if (!take(std::string_view(buf, static_cast<std::size_t>(n)))) return std::unexpected(EFBIG);
  }
}

FileStamp stamp_of(const struct stat& st) {
  // For example, tv_sec 2 and tv_nsec 5 give 2000000005.
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace

// The descriptor is taken by value, so it is closed whenever this returns.
std::expected<std::string, int> read_regular_fd(UniqueFd fd, std::size_t max_bytes) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  // The fstat size is checked first so an oversized file is refused without reading. read_fd still
  // caps at max_bytes in case the file grows after the stat.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return std::unexpected(EFBIG);
  // An O_NONBLOCK of the open stays (see open_regular_file_at).
  return read_fd(fd.get(), max_bytes);
}

std::expected<FileIdentity, int> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<FileIdentity, int> folder_identity(const fs::path& path) {
  // O_PATH needs no read permission on the folder. O_NOFOLLOW with O_DIRECTORY refuses a link or a
  // non-folder as the last name.
  const UniqueFd fd(open_retrying(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  return identity_of(fd.get());
}

std::expected<UniqueFd, int> open_folder(const fs::path& path) { return open_subdir(AT_FDCWD, path.string()); }

std::expected<UniqueFd, int> open_folder_checked(const fs::path& path, FileIdentity expected) {
  auto fd = open_folder(path);
  if (!fd) return fd;
  auto id = identity_of(fd->get());
  if (!id) return std::unexpected(id.error());
  // The identity is read from the descriptor already open, so a match ties the check to exactly
  // the folder that will be used.
  if (*id != expected) return std::unexpected(EXDEV);
  return fd;
}

std::expected<UniqueFd, int> open_dir(const fs::path& path) {
  const int fd = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<UniqueFd, int> open_subdir(int dir_fd, const std::string& name) {
  const int fd = open_retrying(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<std::vector<DirEntryInfo>, int> read_dir_entries(int dir_fd) {
  bool complete = true;
  // With no limit the flag can never turn false, so it is discarded.
  return read_dir_entries(dir_fd, std::numeric_limits<std::size_t>::max(), complete);
}

std::expected<std::vector<DirEntryInfo>, int> read_dir_entries(int dir_fd, std::size_t max_entries, bool& complete) {
  complete = true;
  // fdopendir takes over the descriptor it is given and closedir closes it. Working on a duplicate
  // keeps dir_fd open for the caller.
  const int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int err = errno;
    ::close(copy);
    return std::unexpected(err);
  }
  ::rewinddir(dir);
  std::vector<DirEntryInfo> entries;
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first to tell the two
    // apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      err = errno;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The limit is checked only once a further real entry exists. With max_entries 2, a folder of
    // exactly two names ends at null with complete true, while a third name sets complete false.
    if (entries.size() == max_entries) {
      complete = false;
      break;
    }
    DirEntryInfo info{e->d_name, EntryType::other};
    switch (e->d_type) {
      case DT_DIR:
        info.type = EntryType::directory;
        break;
      case DT_REG:
        info.type = EntryType::regular;
        break;
      case DT_LNK:
        info.type = EntryType::symlink;
        break;
      // Some file systems do not fill d_type. The entry is then stat'ed without following a link,
      // and it stays other if that fails.
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) info.type = type_of_mode(st.st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back(std::move(info));
  }
  ::closedir(dir);
  if (err != 0) return std::unexpected(err);
  return entries;
}

std::expected<EntryType, int> entry_type_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return type_of_mode(st.st_mode);
}

// Passing AT_FDCWD to an *at call makes it resolve `name` as a whole path, with relative ones
// taken from the working folder.
const int by_whole_path = AT_FDCWD;

fs::file_type file_type_at(int dir_fd, const std::string& name, bool follow) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    // Only ENOENT means nothing is there. Any other failure, such as EACCES, answers none.
    return errno == ENOENT ? fs::file_type::not_found : fs::file_type::none;
  }
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      return fs::file_type::regular;
    case S_IFDIR:
      return fs::file_type::directory;
    case S_IFLNK:
      return fs::file_type::symlink;
    case S_IFIFO:
      return fs::file_type::fifo;
    case S_IFSOCK:
      return fs::file_type::socket;
    case S_IFBLK:
      return fs::file_type::block;
    case S_IFCHR:
      return fs::file_type::character;
    default:
      return fs::file_type::unknown;
  }
}

std::expected<FileIdentity, int> identity_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// The inode's generation number, which the file system changes when it gives
// a freed inode to a new file; none where the file system keeps none. An
// O_PATH descriptor is opened again through its own entry for the query.
std::optional<std::uint32_t> generation_of(int fd) {
  unsigned int generation = 0;
  // Any error other than EBADF, such as a file system without this ioctl, answers no generation.
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) return generation;
  if (errno != EBADF) return std::nullopt;
  char own[64];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
  const UniqueFd readable(open_retrying(AT_FDCWD, own, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!readable.valid() || ::ioctl(readable.get(), FS_IOC_GETVERSION, &generation) != 0) return std::nullopt;
  return generation;
}

// "<device>:<inode>:<birth ns>:<generation>" of the open entry `fd` of the
// type `type` (S_IFREG, S_IFDIR).
std::expected<std::string, int> entry_id(int fd, unsigned type) {
  struct statx st {};
  // An empty path with AT_EMPTY_PATH stats `fd` itself, which also works on an O_PATH descriptor
  // such as the one file_id_at opens.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0) {
    return std::unexpected(errno);
  }
  // A link opened with O_PATH | O_NOFOLLOW is stat'ed as itself and is refused here.
  if ((st.stx_mode & S_IFMT) != type) return std::unexpected(EINVAL);
  // The major and minor numbers are rebuilt into one device number, as st_dev holds it.
  const std::uint64_t device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
  // Where the file system reports no birth time, the member is 0. That is what id_tells_apart
  // checks for.
  const long long birth = (st.stx_mask & STATX_BTIME) != 0
                              ? static_cast<long long>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec
                              : 0;
  const auto generation = generation_of(fd);
  return std::to_string(device) + ":" + std::to_string(st.stx_ino) + ":" + std::to_string(birth) + ":" +
         (generation ? std::to_string(*generation) : std::string("-"));
}

// The members of an id.
std::vector<std::string_view> id_members(std::string_view id) {
  std::vector<std::string_view> members;
  for (std::size_t from = 0;;) {
    const std::size_t colon = id.find(':', from);
    // For example, "8:12:0:-" splits into "8", "12", "0" and "-". An empty id gives one empty
    // member.
    members.push_back(id.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    if (colon == std::string_view::npos) return members;
    from = colon + 1;
  }
}

}  // namespace

std::expected<std::string, int> file_id_of(int fd) { return entry_id(fd, S_IFREG); }

std::expected<std::string, int> file_id_at(int dir_fd, const std::string& name) {
  const UniqueFd entry(open_retrying(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  // ELOOP is answered as EINVAL, the same refusal as any other entry that is not a regular file.
  if (!entry.valid()) return std::unexpected(errno == ELOOP ? EINVAL : errno);
  return entry_id(entry.get(), S_IFREG);
}

std::expected<std::string, int> folder_id_of(int fd) { return entry_id(fd, S_IFDIR); }

bool same_entry_id(std::string_view id, std::string_view now) {
  const auto given = id_members(id);
  const auto current = id_members(now);
  // An id answered before the generation was added has three members.
  if (given.size() < 3 || given.size() > current.size()) return false;
  return std::equal(given.begin(), given.end(), current.begin());
}

bool id_tells_apart(std::string_view id) {
  const auto members = id_members(id);
  if (members.size() < 3) return false;
  // "8:12:0:-" tells nothing apart, while "8:12:0:17" or "8:12:1500:-" does.
  return members[2] != "0" || (members.size() > 3 && members[3] != "-");
}

std::expected<void, int> remove_at(int dir_fd, const std::string& name, bool folder) {
  if (::unlinkat(dir_fd, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> remove_empty_folder(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<EntryStat, int> stat_at(int dir_fd, const std::string& name) {
  struct stat st {};
  // An empty name with AT_EMPTY_PATH stats dir_fd itself.
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0)) != 0) {
    return std::unexpected(errno);
  }
  const SpecialKind special = S_ISFIFO(st.st_mode)   ? SpecialKind::fifo
                              : S_ISSOCK(st.st_mode) ? SpecialKind::socket
                              : S_ISCHR(st.st_mode)  ? SpecialKind::character_device
                              : S_ISBLK(st.st_mode)  ? SpecialKind::block_device
                                                     : SpecialKind::none;
  return EntryStat{type_of_mode(st.st_mode), special, static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<std::string, int> read_regular_file_at(int dir_fd, const std::string& name, std::size_t max_bytes) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once. read_regular_fd then
  // refuses the FIFO with EINVAL.
  const int fd = open_retrying(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno);
  return read_regular_fd(UniqueFd(fd), max_bytes);
}

std::expected<std::string, int> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  return read_regular_file_in(AT_FDCWD, path, max_bytes);
}

std::expected<std::string, int> read_regular_file_in(int dir_fd, const fs::path& name, std::size_t max_bytes) {
  // Unlike read_regular_file_at, there is no O_NOFOLLOW here, so links anywhere in `name` are
  // followed.
  const int fd = open_retrying(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno);
  return read_regular_fd(UniqueFd(fd), max_bytes);
}

std::expected<UniqueFd, int> open_beneath(const fs::path& root, const fs::path& path, int flags, unsigned mode) {
  // The part of `path` below `root`, compared name by name.
  auto r = root.begin();
  auto p = path.begin();
  // `path` must repeat every name of `root` in order. A path that runs out early, or differs at a
  // name, is refused with EXDEV.
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of root
    if (p == path.end() || *p != *r) return std::unexpected(EXDEV);
  }
  fs::path rest;
  for (; p != path.end(); ++p) {
    if (p->empty() || *p == ".") continue;
    // ".." below the root is refused rather than resolved, so the remainder can only go downward.
    if (*p == "..") return std::unexpected(EXDEV);
    rest /= *p;
  }
  // Links within `root` itself are followed. Only the part below it is resolved under the beneath
  // rules.
  const int root_fd = open_retrying(AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return std::unexpected(errno);
  // root_owner closes the root descriptor on return. The descriptor opened beneath it stays valid
  // on its own.
  const UniqueFd root_owner(root_fd);
  return open_beneath_at(root_fd, rest, flags, mode);
}

std::expected<UniqueFd, int> open_beneath_at(int dir_fd, const fs::path& rest_in, int flags, unsigned mode) {
  // An empty remainder opens the folder itself.
  const fs::path rest = rest_in.empty() ? fs::path(".") : rest_in;
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC | O_NOCTTY);
  // openat2 refuses a nonzero mode unless a file may be created, so mode is passed only with
  // O_CREAT or O_TMPFILE.
  how.mode = ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir_fd, rest.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // openat2 can answer EAGAIN when a rename or mount races the resolution, so the call is simply
    // tried again.
    if (errno == EINTR || errno == EAGAIN) continue;
    // Only ENOSYS, meaning a kernel without openat2, falls through to the walk below. Every other
    // error is returned.
    if (errno != ENOSYS) return std::unexpected(errno);
    break;
  }
  // Kernels without openat2: name by name, never through a link.
  std::vector<std::string> names;
  for (const fs::path& name : rest) {
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::unexpected(EXDEV);
    names.push_back(name.string());
  }
  // A remainder of only "." or empty names opens dir_fd's own folder as ".".
  if (names.empty()) names.emplace_back(".");
  UniqueFd folder;
  int at = dir_fd;
  // Every name but the last is opened as a folder without following a link. Moving the next
  // descriptor into `folder` closes the one before it.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = open_subdir(at, names[i]);
    if (!next) return std::unexpected(next.error());
    folder = std::move(*next);
    at = folder.get();
  }
  // O_NOFOLLOW refuses a link as the last name (ELOOP). The mode is ignored by openat unless a
  // file is created.
  const int fd = open_retrying(at, names.back().c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<std::string, int> read_fd(int fd, std::size_t max_bytes) {
  std::string out;
  auto read = read_pieces(fd, [&out, max_bytes](std::string_view piece) {
    // A piece that would pass the limit fails the whole read. With max_bytes 100 and 90 bytes
    // held, a 20-byte piece gives EFBIG and nothing is returned.
    if (out.size() + piece.size() > max_bytes) return false;
    out.append(piece);
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<void, int> write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // Short writes advance `done`. For example, if 4 of 10 bytes are written, the next call writes
    // the remaining 6 from offset 4.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, int> write_whole_file(const fs::path& path, std::string_view bytes) {
  // O_NONBLOCK makes opening a FIFO without a reader fail at once instead of waiting.
  const int fd = open_retrying(AT_FDCWD, path.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return std::unexpected(errno);
  UniqueFd owner(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  const int fl = ::fcntl(fd, F_GETFL);
  // Once the target is known to be a regular file, blocking writes are restored. If F_GETFL fails,
  // the flags are left as they are.
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (auto written = write_all(fd, bytes); !written) return written;
  // The descriptor is released first so the destructor does not close it a second time. Errors
  // reported by close are passed on, except EINTR, which counts as success.
  if (::close(owner.release()) != 0 && errno != EINTR) return std::unexpected(errno);
  return {};
}

std::expected<OpenRegularFile, int> open_regular_file_at(int dir_fd, const std::string& name) {
  UniqueFd fd(open_retrying(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  // O_NONBLOCK stays: a file on disk reads alike with it, and the few
  // regular files of the system's own whose reads wait for data (the kernel's
  // log, a tracing pipe) answer EAGAIN instead of never.
  return OpenRegularFile{std::move(fd), stamp_of(st)};
}

std::expected<FileStamp, int> regular_file_stamp_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  // A link is stat'ed as itself and refused like any other entry that is not a regular file.
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  return stamp_of(st);
}

std::expected<std::string, int> read_at_most(int fd, std::size_t max_bytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    const std::size_t left = max_bytes - out.size();
    // Near the limit, one byte more than allowed is requested so that a file exceeding max_bytes
    // is detected. With max_bytes 10 and nothing read yet, 11 bytes are asked for, and if 11
    // arrive the answer is EFBIG.
    const std::size_t want = left < sizeof buf ? left + 1 : sizeof buf;
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return std::unexpected(EFBIG);
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace vexlo::platform
