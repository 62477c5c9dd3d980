#pragma once
// The data folder's lock: one program at a time writes a data folder. Its
// holder keeps an open-file lock on "instance.lock" in the folder, whose
// content is a record of the holder (its runtime folder, where it takes
// launches, and itself), and the flock of the folder itself, which no
// removal or replacement of the lock file's name lets anyone else take.
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs_at.h"

namespace vexlo::platform {

// The lock file's name in the data folder.
inline constexpr std::string_view data_folder_lock_name = "instance.lock";

// What the record of the lock's holder says.
struct DataFolderHolder {
  std::optional<std::filesystem::path> runtime_dir;  // where it takes launches
  std::optional<std::string> program;                // who it is
};

// The data folder's lock, looked at (or taken). `file` is the lock's file
// and `folder` the data folder, both kept while it is held by this process;
// `holder` what its holder recorded (nothing while it is being written, or
// where the lock file was removed or replaced under its holder).
struct DataFolderLook {
  UniqueFd file;
  UniqueFd folder;
  bool held_elsewhere = false;
  DataFolderHolder holder;
};

// Looks at the lock of `data_dir`, or takes it (`take`: the folder and the
// lock file are made where missing). Where there is no folder, nothing is
// held; in a folder that cannot be written the lock is only looked at. Fails
// with what could not be done, naming the file or folder.
std::expected<DataFolderLook, std::string> look_at_data_folder(const std::filesystem::path& data_dir, bool take);

// Names this process, and the runtime folder where it takes launches (empty
// for a program that takes none), in the lock file `fd` it holds. Best
// effort: a holder without a record is one that launches of other sessions
// cannot reach, and they refuse to start.
void record_data_folder_holder(int fd, const std::filesystem::path& runtime_dir);

// The data folder as a program that writes it holds it (or, where it found
// the folder read-only at its start, only looked at it): every write of the
// data folder asks it first (before_write).
class DataFolderLock {
 public:
  // `runtime_dir` is where the holder takes launches (empty: none), which
  // the record names once it takes the lock; `look` what it found.
  DataFolderLock(std::filesystem::path data_dir, std::filesystem::path runtime_dir, DataFolderLook look);
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Whether a write of the data folder may go ahead now: the lock is held,
  // taken now when it is free, and the folder's name still leads to the
  // folder held (a write by its name would land elsewhere: a folder moved,
  // removed, replaced, mounted over or linked away since it was taken).
  // Otherwise the errno value of why not: ESTALE (the name leads to another
  // folder, or to none), EBUSY (another program holds the lock), EROFS (the
  // lock cannot be taken: the folder cannot be written). From any thread.
  std::expected<void, int> before_write();

  // The path by which a write reaches `path`, a path in the data folder,
  // in the folder held, whatever stands at its name now: through the held
  // folder's open descriptor ("/proc/self/fd/N/<the rest>"), so that a
  // write checked by before_write lands there however long it takes. The
  // path itself where the system gives no such name, that name leads
  // elsewhere now (/proc unmounted or covered), or nothing is held.
  std::filesystem::path through_held(const std::filesystem::path& path);

  // `text` with every path through_held gave told by the data folder's
  // name: for a message the user reads.
  std::string named(std::string text);

 private:
  // Where the held folder's open descriptor names it, once checked to lead
  // there; empty while nothing is held, or where it does not.
  void name_held_folder();
  // Whether `name` leads to the folder held now.
  bool leads_to_held(const std::filesystem::path& name) const;

  std::mutex mutex_;
  const std::filesystem::path dir_;
  const std::filesystem::path runtime_dir_;
  DataFolderLook held_;
  FileIdentity folder_id_;
  std::filesystem::path held_name_;
};

}  // namespace vexlo::platform
