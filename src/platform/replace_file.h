#pragma once
// Writing and removing one file below a project folder without ever being led
// out of it by a link: every folder below the root is opened with links
// refused, a new content goes into a temporary file beside the target and is
// renamed over it, so a failed write leaves the old file whole and a file
// hard-linked elsewhere is not changed through its link.
#include <expected>
#include <filesystem>
#include <string_view>

namespace vexlo::platform {

struct WriteFailure {
  enum class Stage { folders, write };
  Stage stage;
  int error;  // errno value
};

// Writes `bytes` as the whole content of `target`, which lies below `root`
// (both canonical). With `create_folders`, missing folders between them are
// created (mode 0777 less the umask). A replaced file keeps its mode (and its
// owner where the system allows it); a new file gets 0666 less the umask. A
// file that may not be written (no write permission) is refused with EACCES.
std::expected<void, WriteFailure> replace_file_beneath(const std::filesystem::path& root,
                                                       const std::filesystem::path& target, std::string_view bytes,
                                                       bool create_folders);

// Removes `target` below `root` when it is a regular file. A target (or a
// folder above it) that does not exist or cannot be examined, or that is not
// a regular file, is left alone and is no error. The error is the errno value
// of the removal.
std::expected<void, int> remove_file_beneath(const std::filesystem::path& root, const std::filesystem::path& target);

}  // namespace vexlo::platform
