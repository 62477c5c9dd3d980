#pragma once
// The data folder's lock: one program at a time writes a data folder. Its
// holder keeps an open-file lock on "instance.lock" in the folder, whose
// content is a record of the holder (its runtime folder, where it takes
// launches, and itself), and the flock of the folder itself, which no
// removal or replacement of the lock file's name lets anyone else take.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace vexlo::platform
