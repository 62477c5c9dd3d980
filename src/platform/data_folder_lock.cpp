#include "platform/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "base/os_error.h"
#include "base/utf8.h"
#include "platform/file_lock.h"
#include "platform/fs.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

std::string system_failure(std::string_view what) { return std::string(what) + ": " + os_error_text(errno); }

// The record in the data folder's lock: the holder's runtime folder (empty
// for a program that takes no launches) and the holder itself ("vexlo-app
// (process 1234)"), each on a line of its own (a record without its last
// line end is still being written).
constexpr std::size_t max_record_bytes = 4096;
// The longest holder a record names: a file name of the longest the system
// allows, and " (process 4294967295)".
constexpr std::size_t max_holder_name_bytes = 255 + 21;

// This program, as a holder of the lock names itself.
std::string this_program() {
  std::string name = "a program";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.filename().empty()) name = self.filename().string();
  return name + " (process " + std::to_string(::getpid()) + ")";
}

std::string holder_record(const fs::path& runtime_dir) { return runtime_dir.native() + "\n" + this_program() + "\n"; }

DataFolderHolder read_holder_record(int fd) {
  std::string bytes(max_record_bytes + 1, '\0');
  ssize_t n = 0;
  do {
    n = ::pread(fd, bytes.data(), bytes.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 1 || static_cast<std::size_t>(n) > max_record_bytes) return {};
  bytes.resize(static_cast<std::size_t>(n));
  if (bytes.back() != '\n' || bytes.find('\0') != std::string::npos) return {};
  bytes.pop_back();
  DataFolderHolder holder;
  const std::size_t end = bytes.find('\n');
  fs::path dir(bytes.substr(0, end));
  if (dir.is_absolute()) holder.runtime_dir = std::move(dir);
  if (end != std::string::npos) {
    std::string program = bytes.substr(end + 1);
    const bool printable = std::all_of(program.begin(), program.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && c != '\n' && c != 0x7F;
    });
    // What this_program writes: a file name and a process number, as text
    // the refusal can show.
    if (!program.empty() && program.size() <= max_holder_name_bytes && printable && is_valid_utf8(program)) {
      holder.program = std::move(program);
    }
  }
  return holder;
}

// The flock of the open folder `dir`: taken (`take`), or only looked at,
// which takes a shared one for an instant. False when another holds it. A
// file system that keeps no such lock (one that emulates flock with locks
// a folder opened for reading cannot take) leaves the file's lock alone.
bool folder_lock_free(int dir, bool take) {
  int result = 0;
  do {
    result = ::flock(dir, (take ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno != EWOULDBLOCK;
  if (!take) (void)::flock(dir, LOCK_UN);
  return true;
}

}  // namespace

std::expected<DataFolderLook, std::string> look_at_data_folder(const fs::path& data_dir, bool take) {
  const fs::path lock_path = data_dir / data_folder_lock_name;
  // Where there is no folder (none yet, or a file in its place), no instance
  // can hold a lock in it: an app that cannot make it goes on, and its set-up
  // says why it cannot start.
  if (take) (void)create_private_dirs(data_dir);
  // The folder may be reached through a link (a data folder moved to another
  // disk); the lock inside it may not.
  UniqueFd dir(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return DataFolderLook{};
    return std::unexpected(system_failure("cannot open " + data_dir.string()));
  }
  // Another user's folder (an app started as root on a user's data, say) is
  // left as it is: whatever this process made there, that user could not use.
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) {
    return std::unexpected(system_failure("cannot inspect " + data_dir.string()));
  }
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(data_dir.string() + " belongs to another user");
  }
  // Opened for writing, as taking the lock needs, even when only looking;
  // only a launch that takes it creates the file.
  DataFolderLook data;
  data.file = open_lock_file_at(dir.get(), data_folder_lock_name, O_RDWR | (take ? O_CREAT : 0));
  // In a folder that cannot be written (mounted read-only, say) the lock is
  // only looked at: an app there can lose nobody's chats, as none of its
  // saves can be written, so it runs beside nothing but an instance that
  // holds the lock. A lock that cannot be written in a folder that can be
  // is refused: the app would run unlocked beside one that can save.
  bool only_look = !take;
  if (!data.file.valid() && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    const int open_error = errno;
    if (::faccessat(dir.get(), ".", W_OK, AT_EACCESS) == 0) {
      errno = open_error;
      return std::unexpected(system_failure("cannot open " + lock_path.string() + " for writing"));
    }
    only_look = true;
    data.file = open_lock_file_at(dir.get(), data_folder_lock_name, O_RDONLY);
  }
  if (!data.file.valid()) {
    if (errno == ENOENT && only_look) return DataFolderLook{};
    return std::unexpected(lock_file_open_failure(lock_path));
  }
  auto checked = only_look ? open_file_lock_taken(data.file.get()) : take_open_file_lock(data.file.get());
  if (!checked) return std::unexpected("cannot check " + lock_path.string() + ": " + os_error_text(checked.error()));
  data.held_elsewhere = only_look ? *checked : !*checked;
  // The lock file's name can be removed or replaced under its holder, and a
  // new file there is locked by nobody: the folder's own flock, taken once
  // the file's lock is, is what another holder cannot be without.
  if (!data.held_elsewhere) {
    data.held_elsewhere = !folder_lock_free(dir.get(), !only_look);
    if (!data.held_elsewhere && !only_look) data.folder = std::move(dir);
  }
  if (data.held_elsewhere) {
    data.holder = read_holder_record(data.file.get());
    data.file = UniqueFd();
  } else if (only_look) {
    data.file = UniqueFd();
  }
  return data;
}

void record_data_folder_holder(int fd, const fs::path& runtime_dir) {
  const std::string record = holder_record(runtime_dir);
  if (record.size() > max_record_bytes || ::ftruncate(fd, 0) != 0) return;
  (void)!::pwrite(fd, record.data(), record.size(), 0);
}

DataFolderLock::DataFolderLock(fs::path data_dir, fs::path runtime_dir, DataFolderLook look)
    : dir_(std::move(data_dir)), runtime_dir_(std::move(runtime_dir)), held_(std::move(look)) {
  if (held_.folder.valid()) folder_id_ = identity_of(held_.folder.get()).value_or(FileIdentity{});
  name_held_folder();
}

bool DataFolderLock::leads_to_held(const fs::path& name) const {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == folder_id_;
}

void DataFolderLock::name_held_folder() {
  held_name_.clear();
  if (!held_.folder.valid()) return;
  fs::path name = descriptor_name(held_.folder.get());
  if (leads_to_held(name)) held_name_ = std::move(name);
}

fs::path DataFolderLock::through_held(const fs::path& path) {
  std::lock_guard guard(mutex_);
  // Looked at anew each time: /proc may have been unmounted since, or
  // covered, and a write by the name it then gives would make its folders
  // and land there, far from the data folder.
  if (held_name_.empty() || !leads_to_held(held_name_)) return path;
  auto [in_dir, in_path] = std::mismatch(dir_.begin(), dir_.end(), path.begin(), path.end());
  if (in_dir != dir_.end()) return path;
  fs::path through = held_name_;
  for (; in_path != path.end(); ++in_path) through /= *in_path;
  return through;
}

std::string DataFolderLock::named(std::string text) {
  std::lock_guard guard(mutex_);
  if (held_name_.empty()) return text;
  const std::string& held = held_name_.native();
  for (std::size_t at = text.find(held); at != std::string::npos; at = text.find(held, at)) {
    const std::size_t end = at + held.size();
    // Not the start of a longer number ("/proc/self/fd/12" in ".../fd/123").
    if (end < text.size() && text[end] != '/' && text[end] != ':') {
      at = end;
      continue;
    }
    text.replace(at, held.size(), dir_.native());
    at += dir_.native().size();
  }
  return text;
}

std::expected<void, int> DataFolderLock::before_write() {
  std::lock_guard guard(mutex_);
  if (!held_.folder.valid()) {
    // Not held yet (the folder could not be written when it was looked
    // at): taken now, where it is free.
    auto look = look_at_data_folder(dir_, true);
    if (look && look->held_elsewhere) return std::unexpected(EBUSY);
    if (!look || !look->folder.valid()) return std::unexpected(EROFS);
    const auto id = identity_of(look->folder.get());
    if (!id) return std::unexpected(EROFS);
    record_data_folder_holder(look->file.get(), runtime_dir_);
    held_ = std::move(*look);
    folder_id_ = *id;
    name_held_folder();
  }
  // The name as a write goes by it: through links, as the folder itself may
  // be reached through one.
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0) return std::unexpected(ESTALE);
  const FileIdentity named{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (named != folder_id_) return std::unexpected(ESTALE);
  return {};
}

}  // namespace vexlo::platform
