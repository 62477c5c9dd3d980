#pragma once
// File-system calls with the durability the stores need.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::platform {

// Writes all of `data` into a new file `path` (mode 0600), flushes it to the
// disk and closes it. Whatever was at `path` before (a stale file, a link, a
// FIFO) is removed first, never followed or opened; the file is then created
// exclusively, so nothing planted there in between is written through. A
// write that fails (a full disk, say) removes the file it created.
// The error is the errno value.
std::expected<void, int> write_file_synced(const std::filesystem::path& path, std::string_view data);

// Makes the new file `name` in the open folder `dir` (AT_FDCWD: `name` is
// whole) exclusively, never replacing what stands at its name (EEXIST) nor
// following a link there, writes all of `data` into it (mode 0600) and
// flushes it. A write that fails removes the file it made.
std::expected<void, int> write_new_file_at(int dir, const std::filesystem::path& name, std::string_view data);

// Renames `from` over `to`, then flushes the folder entry.
std::expected<void, int> rename_synced(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` over `to`; the folder entry is the caller's to flush
// (sync_folder), once for many renames in one folder.
std::expected<void, int> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` only where nothing is at `to` (EEXIST otherwise);
// the folder entry is the caller's to flush.
std::expected<void, int> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the entries of folder `dir` to the disk (best effort: a rename in
// it has happened either way).
void sync_folder(const std::filesystem::path& dir);
// The same for the open folder `fd`.
void sync_open_folder(int fd);

// When a replaced file's new folder entry is flushed: with the rename, or by
// the caller (sync_folder), once for many files written into one folder and
// before it reports any of them saved.
enum class FolderSync { now, by_caller };

// The one way a document of the program's own is replaced: `data` goes
// whole into the temporary file `temp` beside `target` (write_file_synced),
// `before_rename` runs (if given) once it is safely there, and `temp` is then
// renamed over `target`. Whatever fails, `target` stays as it was and no
// temporary file is left behind. The error is the errno value.
std::expected<void, int> replace_file_synced(const std::filesystem::path& target, const std::filesystem::path& temp,
                                             std::string_view data,
                                             const std::function<void()>& before_rename = nullptr,
                                             FolderSync folder = FolderSync::now);

// Reads a whole regular file of at most `max_bytes` without ever waiting on
// the open (EFBIG when larger, EINVAL for a FIFO or device). The error is the
// errno value.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path,
                                                std::size_t max_bytes = static_cast<std::size_t>(-1));

// A temporary file of one writer beside the file `target` it is to replace,
// under a name of its own: "<stem>.<pid>-<random>.tmp", the target's name
// with its extension replaced. It is held (an exclusive flock) from before
// anything is written into it until it is put in place or dropped, so that
// another writer that finds it not held knows its writer gone
// (take_abandoned_temp). Removed when dropped unless put in place.
class OwnTempFile {
 public:
  // Chooses its name; nothing is made yet. With `folder` (an open folder's
  // descriptor) it is made, removed and put in place in that folder, by the
  // names alone, whatever stands at the names of the folders on the way
  // (-1: none, by the whole name).
  explicit OwnTempFile(const std::filesystem::path& target, int folder = -1);
  ~OwnTempFile();
  OwnTempFile(const OwnTempFile&) = delete;
  OwnTempFile& operator=(const OwnTempFile&) = delete;

  // Where it is (another name when the first was taken).
  const std::filesystem::path& path() const { return path_; }

  // Makes the file (mode 0600, exclusively, never through a link), writes
  // `data` whole into it and flushes it. The error is the errno value.
  std::expected<void, int> write(std::string_view data);

  // Renames it over `target`; the folder entry is the caller's to flush.
  std::expected<void, int> put_over(const std::filesystem::path& target);

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  int folder_;
  int fd_ = -1;

  // Its name as the system calls on it take it: in `folder_`, or whole.
  std::filesystem::path own_name() const;
};

// Whether `name` is one OwnTempFile gives a temporary file of a document
// whose name without its extension is `stem`.
bool is_own_temp_name(std::string_view name, std::string_view stem);

// Removes the temporary file at `path` when no writer holds it (its writer
// is gone): true when nothing is there any more, false when a writer holds
// it. Anything but a regular file there is left and refused (EINVAL); a link
// is never followed. The error is the errno value.
std::expected<bool, int> take_abandoned_temp(const std::filesystem::path& path);

// The same for the name `name` in the open folder `dir` (AT_FDCWD: `name`
// is whole), whatever stands at the names of the folders on the way.
std::expected<bool, int> take_abandoned_temp_at(int dir, const std::filesystem::path& name);

// Gives the file at `existing` the second name `name` (a hard link; a link at
// `existing` is linked itself, never followed). EEXIST when `name` exists.
std::expected<void, int> link_file(const std::filesystem::path& existing, const std::filesystem::path& name);
// The same for two names in the open folder `dir` (AT_FDCWD: names whole).
std::expected<void, int> link_file_at(int dir, const std::filesystem::path& existing,
                                      const std::filesystem::path& name);

// Renames `from` to `to`, both in the open folder `dir`, only where nothing
// is at `to` (EEXIST otherwise); the folder entry is the caller's to flush.
std::expected<void, int> rename_no_replace_at(int dir, const std::filesystem::path& from,
                                              const std::filesystem::path& to);

// Whether the system takes `path` as a name at all: short enough (within
// PATH_MAX with its end), so that what is made at it can be read by it.
bool name_fits(const std::filesystem::path& path);

// The folder of the names the system gives this process's open descriptors.
inline constexpr std::string_view descriptor_names = "/proc/self/fd";
// The name the system gives the open descriptor `fd` ("/proc/self/fd/N"),
// which leads to what it has open while /proc is there.
std::filesystem::path descriptor_name(int fd);
// That name where it leads to what `fd` has open now; none where it does not
// (/proc unmounted or covered).
std::optional<std::filesystem::path> open_name(int fd);

// Creates `dir` and its missing parents with mode 0700. The error is the
// one that happened (a folder that cannot be looked at is not "missing");
// ENOTDIR where something other than a folder stands in the way; ENOENT
// where the way goes through an open descriptor's name ("/proc/self/fd/N")
// that leads nowhere, which is never made.
std::expected<void, int> create_private_dirs(const std::filesystem::path& dir);

}  // namespace vexlo::platform
