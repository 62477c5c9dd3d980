#pragma once
// What the sandbox's rules accepted, reached through folder handles: the
// project's root folder is opened without following a link and must still be
// the folder that was opened (same device and inode), and every name below it
// is opened relative to the folder that holds it, never through a link. A
// link or another folder put in place after a rule's check therefore leads
// nowhere: the tool refuses instead of reading or writing outside.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_at.h"
#include "platform/replace_file.h"
#include "workspace/app_state.h"

namespace vexlo {

// The project's root folder, open for reading; EXDEV when the folder at its
// path is no longer the one that was opened, ELOOP when a link stands there.
std::expected<platform::UniqueFd, int> open_project_root(const OpenProject& project);

// Whether a failure of open_project_root means that something other than the
// project's folder stands at its path (a link, another folder, a file),
// rather than that nothing is there any more.
bool root_taken_over(int error);

// An entry the read rule accepted: the folder that holds it and its name
// there. For the project root itself `name` is empty and `folder` is the root.
struct ReadTarget {
  std::filesystem::path path;  // canonical, as the read rule gave it
  platform::UniqueFd folder;
  std::string name;
  std::vector<std::string> parents;  // the names from the root down to `folder`
};

// The read rule for `text`, then the folder holding the entry opened from
// the root. Refusals are the read rule's; one that can no longer be reached
// without a link (or whose root is another folder now) is refused as lying
// outside the project, and one that is gone as not found.
std::expected<ReadTarget, std::string> resolve_read_target(const OpenProject& project, std::string_view text);

// Opens the folder a ReadTarget names (ENOTDIR / ELOOP when it is none).
std::expected<platform::UniqueFd, int> open_target_folder(ReadTarget& target);

// Where a write lands: the write rule's target, the deepest folder on its way
// that exists (opened from the root, links refused), the folders still to be
// made below it and the target's name.
struct WriteSpot {
  std::filesystem::path path;
  platform::UniqueFd folder;
  std::vector<std::string> missing;
  std::string name;
  int blocked = 0;  // errno of a folder on the way that cannot be entered (a file there)

  // True when the target's own folder is open (the target may exist).
  bool folder_open() const { return missing.empty() && blocked == 0; }
  // The target's own folder, or -1 when it does not exist.
  int target_folder() const { return folder_open() ? folder.get() : -1; }
};

// The write rule for `text`, then the folders on the way opened from the root.
// Refusals are the write rule's, and its message "Erişim reddedildi: proje
// klasörünün dışı." when the root or a folder on the way is no longer what the
// rule saw.
std::expected<WriteSpot, std::string> resolve_write_spot(const OpenProject& project, std::string_view text);

// A failed write: the folders could not be made, or the file not written.
struct WriteFailure {
  enum class Stage { folders, write };
  Stage stage;
  int error;  // errno value
  // The name in the target's folder under which the entry found at the
  // target's name was left, when it could not go back (see
  // platform::replace_file_at); empty otherwise.
  std::string left_at = {};
};

// Makes the missing folders of `spot` (when `create_folders`), then replaces
// the target's content with `bytes` through a temporary file and a rename:
// with `found`, only what its caller found there (platform::not_as_found
// otherwise, see replace_file_at). What was put in place.
std::expected<platform::Replaced, WriteFailure> write_at_spot(WriteSpot& spot, std::string_view bytes,
                                                              bool create_folders,
                                                              const platform::Found* found = nullptr);

}  // namespace vexlo
