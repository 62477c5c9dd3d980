#pragma once
// File-system calls relative to an open folder: the walker's folder reading
// and the workspace's reads and writes that must not be led out of a project
// folder by a link swapped in after a check. Errors are errno values.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {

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

// Opens a folder for reading its entries (a link in `path` is followed).
std::expected<UniqueFd, int> open_dir(const std::filesystem::path& path);

// Opens the folder `name` of the open folder `dir_fd`; a link there is not
// followed (ELOOP / ENOTDIR).
std::expected<UniqueFd, int> open_subdir(int dir_fd, const std::string& name);

// The entries of an open folder in the order the file system lists them,
// without "." and "..". `dir_fd` stays open and usable.
std::expected<std::vector<DirEntryInfo>, int> read_dir_entries(int dir_fd);

// The type of `name` inside `dir_fd`, not following a link.
std::expected<EntryType, int> entry_type_at(int dir_fd, const std::string& name);

// Reads `name` inside `dir_fd` whole when it is a regular file of at most
// `max_bytes`. A link as the last name is not followed (ELOOP). The open never
// blocks (a FIFO is refused with EINVAL, a folder with EISDIR, a larger file
// with EFBIG).
std::expected<std::string, int> read_regular_file_at(int dir_fd, const std::string& name, std::size_t max_bytes);

// Reads `path` (links followed) whole when it is a regular file of at most
// `max_bytes`; same refusals as read_regular_file_at.
std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Opens `path`, which must lie below the folder `root`, resolving it from an
// open descriptor of `root` so that no link at all is followed on the way
// (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; EXDEV when `path` is not below
// `root`, ELOOP when a link is met). `flags` are open(2) flags (O_CLOEXEC and
// O_NOCTTY are always added); `mode` is used when a file is created.
std::expected<UniqueFd, int> open_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                          int flags, unsigned mode = 0666);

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

// Reads `path` (links followed) to its end, handing each piece to `sink`,
// when it is a regular file; the open never blocks (EISDIR for a folder,
// EINVAL for anything else that is not a regular file). No size limit.
std::expected<void, int> read_regular_file_pieces(const std::filesystem::path& path,
                                                  const std::function<void(std::string_view)>& sink);

}  // namespace vexlo::platform
