/*
 * Turns paths that the sandbox's read and write rules accepted into open folder handles, reached
 * from the project root one name at a time. resolve_read_target and resolve_write_spot both split
 * the canonical path below the root into names with names_below, open the root with
 * open_project_root, and go down with the platform's at-functions. open_target_folder and
 * write_at_spot then act on the handles these produced. A WriteSpot is filled in by
 * resolve_write_spot and used by write_at_spot, which makes the spot's missing folders and then
 * replaces the file.
 */
#include "workspace/project_handles.h"

#include <fcntl.h>

#include <cerrno>

#include "base/text.h"
#include "platform/replace_file.h"
#include "workspace/sandbox.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

// The names of `path` below `root` (both canonical); empty for the root.
std::vector<std::string> names_below(const fs::path& root, const fs::path& path) {
  std::vector<std::string> names;
  // The root relative to itself is ".", so the root gives no names; for example, root /p and path
  // /p/a/b give {"a", "b"}.
  for (const fs::path& part : path.lexically_relative(root)) {
    if (part.empty() || part == ".") continue;
    names.push_back(part.string());
  }
  return names;
}

// Both mean that the way no longer leads through the folders the rule checked: a link on it
// (ELOOP), or a root that is no longer the folder that was opened (EXDEV). A read target is then
// refused as outside rather than as not found.
bool is_link_failure(int error) { return error == ELOOP || error == EXDEV; }

}  // namespace

std::expected<platform::UniqueFd, int> open_project_root(const OpenProject& project) {
  return platform::open_folder_checked(project.root, project.root_id);
}

// Unlike is_link_failure, ENOTDIR counts too, since something that is not a folder standing at the
// root's path is also not the project.
bool root_taken_over(int error) { return error == ELOOP || error == EXDEV || error == ENOTDIR; }

std::expected<ReadTarget, std::string> resolve_read_target(const OpenProject& project, std::string_view text) {
  auto path = resolve_existing_path(project, text);
  if (!path) return std::unexpected(std::move(path.error()));
  const auto refuse = [&](int error) {
    // The refusal shows the user's text as checked path names; text the relative check rejects is
    // shown as no names.
    const std::string shown = display_components(check_relative_path(text).value_or(std::vector<std::string>{}));
    return std::unexpected(
        fill(is_link_failure(error) ? sandbox_message::read_outside : sandbox_message::not_found, {shown}));
  };
  auto root = open_project_root(project);
  if (!root) return refuse(root.error());
  std::vector<std::string> names = names_below(project.root, *path);
  ReadTarget target{std::move(*path), std::move(*root), {}, {}};
  // For the root itself, the root handle is the folder and `name` stays empty.
  if (names.empty()) return target;
  target.name = std::move(names.back());
  names.pop_back();
  if (!names.empty()) {
    // The parents are opened in one call beneath the root; for example, /p/a/b/c gives the name
    // "c" and the parent "a/b".
    fs::path parent;
    for (const std::string& name : names) parent /= name;
    auto folder = platform::open_beneath_at(target.folder.get(), parent, O_RDONLY | O_DIRECTORY);
    if (!folder) return refuse(folder.error());
    target.folder = std::move(*folder);
  }
  target.parents = std::move(names);
  return target;
}

std::expected<platform::UniqueFd, int> open_target_folder(ReadTarget& target) {
  // For the root, the root handle already held is handed over instead of being opened again.
  if (target.name.empty()) return std::move(target.folder);
  return platform::open_subdir(target.folder.get(), target.name);
}

std::expected<WriteSpot, std::string> resolve_write_spot(const OpenProject& project, std::string_view text) {
  auto target = resolve_write_path(project, text);
  if (!target) return std::unexpected(std::move(target.error()));
  const auto outside = [] { return std::unexpected(std::string(sandbox_message::outside)); };
  std::vector<std::string> names = names_below(project.root, *target);
  // No names means the target is the root itself, which is not a place a file can be written.
  if (names.empty()) return outside();
  WriteSpot spot{std::move(*target), {}, {}, std::move(names.back()), 0};
  names.pop_back();
  auto root = open_project_root(project);
  if (!root) {
    // A root that is gone leaves nothing to write into; anything else at its
    // path is not the project.
    if (root.error() != ENOENT) return outside();
    // A vanished root is not refused here; write_at_spot reports it through `blocked`.
    spot.blocked = ENOENT;
    return spot;
  }
  spot.folder = std::move(*root);
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto next = platform::open_subdir(spot.folder.get(), names[i]);
    if (next) {
      spot.folder = std::move(*next);
      continue;
    }
    if (next.error() == ENOENT) {
      // The first absent name and every name after it are still to be made; with {a, b, c} and b
      // absent, `missing` is {b, c} and `folder` stays at a.
      spot.missing.assign(names.begin() + static_cast<std::ptrdiff_t>(i), names.end());
      break;
    }
    auto type = platform::entry_type_at(spot.folder.get(), names[i]);
    // A name that fails because it is a link means the way now leaves the rule's path. Any other
    // failure, such as a file standing there, is kept in `blocked` for the write to report.
    if (next.error() == ELOOP || (type && *type == platform::EntryType::symlink)) return outside();
    spot.blocked = next.error();
    break;
  }
  return spot;
}

std::expected<platform::Replaced, WriteFailure> write_at_spot(WriteSpot& spot, std::string_view bytes,
                                                              bool create_folders, const platform::Found* found) {
  using Stage = WriteFailure::Stage;
  // A blocked folder counts as a failure to make folders only when the caller asked for folders to
  // be made.
  const Stage folder_stage = create_folders ? Stage::folders : Stage::write;
  if (spot.blocked != 0) return std::unexpected(WriteFailure{folder_stage, spot.blocked});
  if (!spot.missing.empty()) {
    if (!create_folders) return std::unexpected(WriteFailure{Stage::write, ENOENT});
    auto made = platform::open_folders_at(spot.folder.get(), spot.missing, true);
    if (!made) return std::unexpected(WriteFailure{Stage::folders, made.error()});
    spot.folder = std::move(*made);
    // Once the folders are made, the spot's folder is the target's own folder, and a later call
    // does not make them again.
    spot.missing.clear();
  }
  // replace_file_at fills this in only when it left the found entry under another name.
  std::string left_at;
  auto written = platform::replace_file_at(spot.folder.get(), spot.name, bytes, found, &left_at);
  if (!written) return std::unexpected(WriteFailure{Stage::write, written.error(), std::move(left_at)});
  return std::move(*written);
}

}  // namespace vexlo
