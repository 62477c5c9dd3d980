#pragma once
// The workspace's one directory walker: depth first from a folder, the folder
// itself first, each folder's entries in the order the file system lists them
// and a folder's contents right after its own entry. Links are listed, never
// followed or entered; hidden entries (".git" too) are kept. Entries that the
// ignore files exclude (see workspace/ignore_rules.h) are left out, and an
// ignored folder is not entered: those of the walked folder and the folders
// below it, and of the folders above it down from the project's root when
// the walk is told the way (apply_rules_from). What the walk cannot read comes as an error
// item, which callers skip: a folder that cannot be opened or listed, and a
// folder one of whose ignore files is there but cannot be read whole (refused,
// too large, not a regular file). Neither folder's contents are walked, since
// what the unread rules would leave out is not known.
//
// Every folder is opened from the folder above it (never through a link), and
// each item comes with the open folder that holds it, so callers open files
// by name there and no full path is ever handed to the system: the depth of a
// tree is not limited by the system's path length, and time and memory grow
// with the number of entries, not with depth. Only a bounded number of
// folders stay open; one left behind is opened again from the folder below
// it when the walk comes back to it, and must then be the very same folder.
//
//   ProjectWalker walker(root);
//   while (auto item = walker.next()) {
//     if (item->is_error()) continue;
//     ...item->relative...
//   }
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_at.h"

namespace vexlo {

// The memory the ignore rules of one walk may hold at once: some hundred
// thousand rules, far more than real projects have.
inline constexpr std::size_t max_walk_rule_bytes = 32 * 1024 * 1024;

enum class WalkKind {
  folder,  // a real folder (never a link to one)
  file,    // a regular file
  link,    // a symbolic link of any kind, to anything or nothing
  other,   // a FIFO, socket or device
  error,   // an entry the walk failed to read; `error` says why
};

// One item of a walk. Its texts and its folder stay valid until the next call
// of next().
struct WalkEntry {
  WalkKind kind = WalkKind::error;
  // The path below the walked folder, names joined with "/" as they are on
  // disk (bytes, not necessarily UTF-8); empty for the walked folder itself.
  std::string_view relative;
  // The entry's own name in `folder` (the last name of `relative`); it ends
  // the walk's text, so a NUL byte follows it and name.data() can be handed
  // to the system as it is.
  std::string_view name;
  // 0 for the walked folder, 1 for its entries, ...
  std::size_t depth = 0;
  // The open folder that holds the entry; -1 for the walked folder itself and
  // for error items.
  int folder = -1;
  // Why the entry could not be read (error items only): the system's error
  // text ("... (os error N)").
  std::string_view error;
  // Error items only: the error is that of one of the folder's ignore files
  // (`error` names it), otherwise the folder's own (it could not be opened or
  // listed, or found again on the way back). Either way the walk left out the
  // folder's contents.
  bool ignore_file = false;

  bool is_error() const { return kind == WalkKind::error; }
};

class ProjectWalker {
 public:
  // Walks `folder` (a link given here is followed once, as the walk's start).
  explicit ProjectWalker(const std::filesystem::path& folder);
  // Walks a folder that is open already. At most `max_names` names are read
  // from the folders of the walk in all, those the ignore files leave out
  // too: a folder listed past them is walked as far as they reach, and
  // cut() says so. The rules of the folders being walked take at most
  // `max_rule_bytes` of memory together (ignore_rule_bytes): a folder whose
  // ignore files would take them past it is one whose ignore file cannot be
  // read.
  explicit ProjectWalker(platform::UniqueFd folder, std::size_t max_names = std::numeric_limits<std::size_t>::max(),
                         std::size_t max_rule_bytes = max_walk_rule_bytes);
  ~ProjectWalker();
  ProjectWalker(ProjectWalker&&) noexcept;
  ProjectWalker& operator=(ProjectWalker&&) noexcept;

  // The next item in walk order, or nothing at the end of the walk.
  std::optional<WalkEntry> next();

  // Leaves out the contents of the folder that next() returned last.
  void skip_folder();

  // Makes the walk one of a folder below `root`, which `names` lead to from
  // it (the last being the walked folder's own; the folder that does not
  // open, when `root` is an error): before the walked folder's contents are
  // read, the ignore files of `root` and of each folder on the way are read
  // as a walk of `root` would read them, and apply to the paths below the
  // walked folder as they would in that walk. The folders on the way and the
  // walked folder are not matched themselves: a folder asked for by its
  // path is walked even where its own rules or those above leave it out.
  // One of those ignore files that cannot be read, a folder on the way that
  // does not open, or a way that leads to another folder than the walked
  // one (moved meanwhile) leaves the walked folder's contents out, as an
  // error item for the walked folder ("../.gitignore: ..." names an ignore
  // file by its place above). Called before the first next().
  void apply_rules_from(std::expected<platform::UniqueFd, int> root, std::vector<std::string> names);

  // Asks `stop` before each name the walk looks at, those the ignore files
  // leave out too, within the match of one name against the ignore rules
  // (every match_steps_per_check steps), and between two reads of one ignore
  // file, so a walk through many left-out names, past one name that meets
  // many long rules, or into a folder whose ignore file gives a byte per
  // read (some of FUSE do) still ends when its caller's bound passes: once
  // `stop` says true, next() gives nothing more (a name whose match it cut
  // is not given, nor anything of a folder whose ignore file's read it cut,
  // which is no error item).
  void stop_when(std::function<bool()> stop);

  // Whether a folder was left unread past the walk's `max_names`.
  bool cut() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// An item of a walk kept whole.
struct WalkItem {
  WalkKind kind = WalkKind::error;
  std::string relative;
  std::size_t depth = 0;
  std::string error;

  bool is_error() const { return kind == WalkKind::error; }
};

// All items of a walk of `folder` in walk order, error items included (for
// tests and small trees; large walks use ProjectWalker and stop early).
std::vector<WalkItem> project_walker(const std::filesystem::path& folder);

}  // namespace vexlo
