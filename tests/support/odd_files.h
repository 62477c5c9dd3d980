#pragma once
// Things that stand where a data-folder document should be and that no read
// of a document gets through: a folder, a FIFO, a socket, a link that loops.
// Each comes with what a read of a document there says of it.
#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::test {

struct OddFile {
  std::string kind;  // "folder", "fifo", "socket", "link loop"
  std::string said;  // what reading the document there says: the system's error, or what it is
};

// Every kind above.
std::vector<OddFile> odd_files();

// Puts an odd file of `kind` at `path` (its parent folder made first): one
// of the kinds above, or "device" (a character device, the null device's
// numbers), "full folder" (a folder with the file "inside" in it) or "link"
// (to /dev/zero).
void plant_odd_file(const std::filesystem::path& path, const std::string& kind);

// Takes every name under which the document at `path` would be kept aside
// in the coming minute ("<path>.invalid-<unix time>", from a second ago on)
// with an odd file of `kind`.
void take_aside_names(const std::filesystem::path& path, const std::string& kind);

}  // namespace vexlo::test
