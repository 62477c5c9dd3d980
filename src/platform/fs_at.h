#pragma once
// File-system calls relative to an open folder: the walker's folder reading
// and the workspace's reads and writes that must not be led out of a project
// folder by a link swapped in after a check. Errors are errno values.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {

// The longest path the system names, its final NUL included.
inline constexpr std::size_t longest_path_bytes = PATH_MAX;

// An owned file descriptor, closed at the end.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The type of an entry itself (a link is never followed).
enum class EntryType { directory, regular, symlink, other };

struct DirEntryInfo {
  std::string name;
  EntryType type;
};

// What tells one file or folder from another while both exist: its device
// and inode numbers.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file or folder.
std::expected<FileIdentity, int> identity_of(int fd);

// The identity of the folder `path`; a link as its last name is refused
// (ELOOP), as is anything that is not a folder (ENOTDIR).
std::expected<FileIdentity, int> folder_identity(const std::filesystem::path& path);

// Opens the folder `path` for reading its entries; a link as its last name
// is refused as anything else that is no folder is (ENOTDIR).
std::expected<UniqueFd, int> open_folder(const std::filesystem::path& path);

// Opens the folder `path` for reading when it is the folder `expected`: a
// link as its last name is refused (ENOTDIR), another folder there is
// refused with EXDEV.
std::expected<UniqueFd, int> open_folder_checked(const std::filesystem::path& path, FileIdentity expected);

// Opens a folder for reading its entries (a link in `path` is followed).
std::expected<UniqueFd, int> open_dir(const std::filesystem::path& path);

// Opens the folder `name` of the open folder `dir_fd`; a link there is not
// followed (ELOOP / ENOTDIR). The name ".." opens the folder above it.
std::expected<UniqueFd, int> open_subdir(int dir_fd, const std::string& name);

// The entries of an open folder in the order the file system lists them,
// without "." and "..". `dir_fd` stays open and usable.
std::expected<std::vector<DirEntryInfo>, int> read_dir_entries(int dir_fd);
// The same, at most `max_entries` of them: `complete` says whether the
// folder holds no more, so that a folder of millions of names is not read
// whole for a walk that looks at a few.
std::expected<std::vector<DirEntryInfo>, int> read_dir_entries(int dir_fd, std::size_t max_entries, bool& complete);

// The type of `name` inside `dir_fd`, not following a link.
std::expected<EntryType, int> entry_type_at(int dir_fd, const std::string& name);

// The folder argument of the calls here that names no open folder: `name`
// is then a path whole (relative ones to the working folder).
extern const int by_whole_path;

// The file type of `name` inside `dir_fd` (by_whole_path: `name` whole), a
// link as the last name followed or not: not_found where nothing is, none
// where it cannot be looked at.
std::filesystem::file_type file_type_at(int dir_fd, const std::string& name, bool follow);

// The identity of `name` inside `dir_fd`, not following a link.
std::expected<FileIdentity, int> identity_at(int dir_fd, const std::string& name);

// What tells a regular file apart from every other, one made later at its
// place with its inode number included:
// "<device>:<inode>:<birth ns>:<generation>", the birth time 0 and the
// generation number "-" where the file system keeps none. For answers that a
// later call hands back. `file_id_at` takes `name` inside `dir_fd` as it is
// (a link is not followed) and refuses anything but a regular file (EINVAL).
std::expected<std::string, int> file_id_of(int fd);
std::expected<std::string, int> file_id_at(int dir_fd, const std::string& name);
// The same for the open folder `fd` (EINVAL for anything but a folder): what
// tells it apart from a folder renamed or made at its path since.
std::expected<std::string, int> folder_id_of(int fd);
// Whether the id handed back (`id`) names the entry whose id is now `now`:
// every member it has is the same (an id of three members, answered before
// the generation number was kept, is compared without it).
bool same_entry_id(std::string_view id, std::string_view now);
// Whether `id` tells its entry apart from one made at its place after it
// was removed (the inode number given again): it holds a birth time or a
// generation number. Where neither is kept, only the entry's content can tell.
bool id_tells_apart(std::string_view id);

// Removes the entry `name` of the open folder `dir_fd`: an empty folder with
// `folder`, anything else (a link as itself) without.
std::expected<void, int> remove_at(int dir_fd, const std::string& name, bool folder);

// Removes the empty folder `path`; a link there is left (ENOTDIR).
std::expected<void, int> remove_empty_folder(const std::filesystem::path& path);

// What the metadata of an entry tell.
// What an entry of EntryType::other is.
enum class SpecialKind { none, fifo, socket, character_device, block_device };

struct EntryStat {
  EntryType type = EntryType::other;
  SpecialKind special = SpecialKind::none;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since 1970 (UTC)
};

// The metadata of `name` inside `dir_fd` (of `dir_fd` itself for ""), not
// following a link.
std::expected<EntryStat, int> stat_at(int dir_fd, const std::string& name);

// Reads `name` inside `dir_fd` whole when it is a regular file of at most
// `max_bytes`. A link as the last name is not followed (ELOOP). Neither the
// open nor a read ever waits (a FIFO is refused with EINVAL, a folder with
// EISDIR, a larger file with EFBIG, a file of the system's own with nothing
// to read yet with EAGAIN).
std::expected<std::string, int> read_regular_file_at(int dir_fd, const std::string& name, std::size_t max_bytes);

// Reads `path` (links followed) whole when it is a regular file of at most
// `max_bytes`; same refusals as read_regular_file_at.
std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);
// The same for `name` in the open folder `dir_fd` (a link as its last name
// followed, as the name whole would be), whatever stands at the names of
// the folders on the way.
std::expected<std::string, int> read_regular_file_in(int dir_fd, const std::filesystem::path& name,
                                                     std::size_t max_bytes);

// Opens `path`, which must lie below the folder `root`, resolving it from an
// open descriptor of `root` so that no link at all is followed on the way
// (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; EXDEV when `path` is not below
// `root`, ELOOP when a link is met). `flags` are open(2) flags (O_CLOEXEC and
// O_NOCTTY are always added); `mode` is used when a file is created.
std::expected<UniqueFd, int> open_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                          int flags, unsigned mode = 0666);

// The same from an open folder: `rest` holds the names below `dir_fd` ("."
// for the folder itself) and is opened without following any link on the way
// (ELOOP) nor leaving the folder (EXDEV).
std::expected<UniqueFd, int> open_beneath_at(int dir_fd, const std::filesystem::path& rest, int flags,
                                             unsigned mode = 0666);

// Reads an open file whole when it is a regular file of at most `max_bytes`
// (EISDIR for a folder, EINVAL for anything else that is not a regular file,
// EFBIG when larger).
std::expected<std::string, int> read_regular_fd(UniqueFd fd, std::size_t max_bytes);

// Reads an open file to its end, at most `max_bytes` (EFBIG when it holds more).
std::expected<std::string, int> read_fd(int fd, std::size_t max_bytes);

// Writes all of `data` to an open file, retrying interrupted writes.
std::expected<void, int> write_all(int fd, std::string_view data);

// Writes the whole buffer to `path`, creating the file (mode 0666 less the
// umask) or truncating and rewriting it in place. A link as the last name is
// not followed; a FIFO without a reader is refused instead of waiting.
std::expected<void, int> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// What tells one state of a file from another without reading it. The
// change time is set by the system on every change and cannot be set back
// from user space.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since 1970 (UTC)
  std::int64_t changed_ns = 0;   // last change of content or attributes, likewise
};

// A regular file open for reading, with its stamp taken through the open file.
struct OpenRegularFile {
  UniqueFd fd;
  FileStamp stamp;
};

// Opens `name` inside `dir_fd` for reading when it is a regular file: a link
// as the last name is not followed (ELOOP), neither the open nor a read of it
// ever waits (EAGAIN), and anything else is refused after the open (EISDIR
// for a folder, EINVAL for anything that is not a regular file).
std::expected<OpenRegularFile, int> open_regular_file_at(int dir_fd, const std::string& name);

// The stamp of `name` inside `dir_fd` when it is a regular file, without
// opening it: a link as the last name is not followed, anything else is
// refused (EINVAL).
std::expected<FileStamp, int> regular_file_stamp_at(int dir_fd, const std::string& name);

// Reads an open file from where it stands to its end when it holds at most
// `max_bytes` more: no more than `max_bytes` + 1 bytes are ever read (EFBIG
// when the last one was there).
std::expected<std::string, int> read_at_most(int fd, std::size_t max_bytes);

}  // namespace vexlo::platform
