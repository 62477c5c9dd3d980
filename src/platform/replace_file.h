#pragma once
// Writing and removing one file inside a folder that is already open, so
// that no link can lead the write elsewhere: the folders on the way are
// opened one below the other with links refused, a new content goes into a
// temporary file beside the target and is renamed over it, so a failed write
// leaves the old file whole and a file hard-linked elsewhere is not changed
// through its link.
#include <cerrno>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs_at.h"

namespace vexlo::platform {

// Opens the folders `names`, each inside the one before, starting in the open
// folder `dir`, never through a link (ELOOP or ENOTDIR). With `create`,
// missing folders are made (mode 0777 less the umask).
std::expected<UniqueFd, int> open_folders_at(int dir, std::span<const std::string> names, bool create);

// What a caller found at a name, which its new file may take the place of
// and nothing else.
struct Found {
  // False: nothing stood there.
  bool file = false;
  // The regular file's stamp when it was found. A file known by its stamp
  // alone (no `same_content`) must still have it whole just before it is
  // replaced, and once out of its place its device, inode, size and
  // modification time (moving it has set its change time).
  FileStamp stamp;
  // For a file known by its content: whether the entry taken out of the
  // name, open for reading from its start, still holds that content.
  std::function<bool(int fd)> same_content;
};

// The error of a replacement that found at the name something other than
// what its caller had found there.
inline constexpr int not_as_found = ESTALE;

// What a replacement put in place, and what of the old file it could not
// remove.
struct Replaced {
  // The new file's id (file_id_of) and that of the folder it is in
  // (folder_id_of).
  std::string file_id;
  std::string folder_id;
  // The name in `dir` under which the file that stood there was left, when
  // it could not be removed once out of its place (made immutable or
  // append-only meanwhile, say); empty when nothing was left.
  std::string leftover;
};

// Writes `bytes` as the whole content of `name` in the open folder `dir`. A
// replaced file keeps its mode (and its owner where the system allows it); a
// new file gets 0666 less the umask. A file that may not be written (no write
// permission) is refused with EACCES. The error is the errno value.
//
// With `found`, the new file takes the place of what the caller found there
// and nothing else, in one step of the file system: where nothing was found,
// a file that appeared since is left as it stands; where a file was found,
// the entry at the name is exchanged with the new file, looked at once out of
// its place, and put back when it is not the file found (another file, one
// changed since, or none). Either answers not_as_found and leaves the name as
// it stood; should the entry not go back (another process took the name
// away meanwhile), it stays under the temporary name, which `left_at` gets. On
// a file system that cannot exchange or refuse in one step, the found file,
// once found still in place, is taken away to a temporary name and looked at
// again there, and the new file takes the name through a second name (a hard
// link), which never replaces what a save put there meanwhile; only where the
// file system takes no second name is the name looked at just before a plain
// rename.
std::expected<Replaced, int> replace_file_at(int dir, const std::string& name, std::string_view bytes,
                                             const Found* found = nullptr, std::string* left_at = nullptr);

// Removes `name` in the open folder `dir` when it is a regular file; anything
// else, or nothing there, is left alone and is no error. The error is the
// errno value of the removal.
std::expected<void, int> remove_file_at(int dir, const std::string& name);

// The same, for the file `file_id` (file_id_of, compared by same_entry_id)
// only (with no id, any regular file), and with `same_content` only while it
// holds the content it asks for (with neither, nothing is removed)
// (the entry, open for reading from its start, is handed to it): a file
// that is not it at a first look stays at its name (not_as_found); else the
// entry is taken out of its place under a temporary name and looked at
// again there, so nothing put at the name meanwhile is removed; another file
// is put back and answers not_as_found. Should yet another entry have taken the
// name meanwhile, the one taken out stays under the temporary name, which
// `left_at` gets. Where the file leaves its name before it is taken out,
// it counts as removed only when it lost that name (deleted), never when it
// still has it elsewhere (moved aside): not_as_found.
std::expected<void, int> remove_file_as_found(int dir, const std::string& name, const std::string& file_id,
                                              const std::function<bool(int fd)>& same_content = {},
                                              std::string* left_at = nullptr);

}  // namespace vexlo::platform
