#pragma once
// The workspace's one directory walker: depth first from a folder, the folder
// itself first, each folder's entries in the order the file system lists them
// and a folder's contents right after its own entry. Links are listed, never
// followed or entered; hidden entries (".git" too) are kept. Entries that the
// ignore files exclude (see workspace/ignore_rules.h) are left out, and an
// ignored folder is not entered. What the walk cannot read comes as an error
// item, which callers skip.
//
//   ProjectWalker walker(root);
//   while (auto item = walker.next()) {
//     if (item->is_error()) continue;
//     ...item->relative...
//   }
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

enum class WalkKind {
  folder,  // a real folder (never a link to one)
  file,    // a regular file
  link,    // a symbolic link of any kind, to anything or nothing
  other,   // a FIFO, socket or device
  error,   // an entry the walk failed to read; `error` says why
};

struct WalkItem {
  WalkKind kind = WalkKind::error;
  // The walked folder joined with `relative` (the walked folder itself first).
  std::filesystem::path path;
  // The path below the walked folder, names joined with "/" as they are on
  // disk (bytes, not necessarily UTF-8); empty for the walked folder itself.
  std::string relative;
  // 0 for the walked folder, 1 for its entries, ...
  std::size_t depth = 0;
  // Why the entry could not be read (error items only): the system's error
  // text ("... (os error N)").
  std::string error;

  bool is_error() const { return kind == WalkKind::error; }
};

class ProjectWalker {
 public:
  // Walks `folder` (a link given here is followed once, as the walk's start).
  explicit ProjectWalker(std::filesystem::path folder);
  ~ProjectWalker();
  ProjectWalker(ProjectWalker&&) noexcept;
  ProjectWalker& operator=(ProjectWalker&&) noexcept;

  // The next item in walk order, or nothing at the end of the walk.
  std::optional<WalkItem> next();

  // Leaves out the contents of the folder that next() returned last.
  void skip_folder();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// All items of a walk of `folder` in walk order, error items included (for
// tests and small trees; large walks use ProjectWalker and stop early).
std::vector<WalkItem> project_walker(const std::filesystem::path& folder);

}  // namespace vexlo
