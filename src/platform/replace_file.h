#pragma once
// Writing and removing one file inside a folder that is already open, so
// that no link can lead the write elsewhere: the folders on the way are
// opened one below the other with links refused, a new content goes into a
// temporary file beside the target and is renamed over it, so a failed write
// leaves the old file whole and a file hard-linked elsewhere is not changed
// through its link.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs_at.h"

namespace vexlo::platform {

// Opens the folders `names`, each inside the one before, starting in the open
// folder `dir`, never through a link (ELOOP or ENOTDIR). With `create`,
// missing folders are made (mode 0777 less the umask).
std::expected<UniqueFd, int> open_folders_at(int dir, std::span<const std::string> names, bool create);

// Writes `bytes` as the whole content of `name` in the open folder `dir`. A
// replaced file keeps its mode (and its owner where the system allows it); a
// new file gets 0666 less the umask. A file that may not be written (no write
// permission) is refused with EACCES. The error is the errno value.
std::expected<void, int> replace_file_at(int dir, const std::string& name, std::string_view bytes);

// Removes `name` in the open folder `dir` when it is a regular file; anything
// else, or nothing there, is left alone and is no error. The error is the
// errno value of the removal.
std::expected<void, int> remove_file_at(int dir, const std::string& name);

}  // namespace vexlo::platform
