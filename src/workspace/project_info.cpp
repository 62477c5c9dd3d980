/*
 * Describes a project folder for the project commands: its key, name, path, git branch and whether
 * VEXLO.md is there. It also holds the blocking bodies of project_open and project_files. The
 * branch comes from the first .git found going up from the root, either a folder or a "gitdir:"
 * file, whose HEAD is read as trimmed UTF-8. describe_project and the git lookups go by path.
 * VEXLO.md and the file list are reached through the project's handles instead.
 */
#include "workspace/project_info.h"

#include "base/text.h"
#include "base/utf8.h"
#include "platform/fs_at.h"
#include "workspace/project_handles.h"
#include "workspace/project_walker.h"
#include "workspace/sandbox.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

// Reads a small piece of project input as UTF-8 text, trimmed.
std::optional<std::string> read_git_text(const fs::path& path) {
  auto bytes = platform::read_regular_file(path, max_git_file_bytes);
  // Anything read_regular_file does not answer, and any bytes that are not valid UTF-8, give no
  // text.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(trim_white_space(*bytes));
}

bool is_folder(const fs::path& path) {
  // The error_code overloads turn a missing or unreachable path into false instead of an
  // exception.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> branch_of(const fs::path& root) {
  fs::path folder = root;
  for (;;) {
    const fs::path git = folder / ".git";
    if (is_folder(git)) return read_git_branch(git);
    if (is_regular(git)) {
      auto text = read_git_text(git);
      if (!text || !text->starts_with("gitdir:")) return std::nullopt;
      // The text after the 7 characters of "gitdir:" is trimmed; a relative one is taken from the
      // folder holding the .git file, so "gitdir: ../m/x" under /r/w leads to /r/w/../m/x.
      const fs::path dir(std::string(trim_white_space(std::string_view(*text).substr(7))));
      return read_git_branch(dir.is_absolute() ? dir : folder / dir);
    }
    const fs::path parent = folder.parent_path();
    // The parent of a file system root is itself, so the climb ends there with no branch.
    if (parent.empty() || parent == folder) return std::nullopt;
    folder = parent;
  }
}

}  // namespace

json to_json(const ProjectInfo& info) {
  return json{{"key", info.key},
              {"name", info.name},
              {"path", info.path},
              {"branch", info.branch ? json(*info.branch) : json(nullptr)},
              {"hasInstructions", info.has_instructions}};
}

std::optional<std::string> read_git_branch(const fs::path& git_dir) {
  auto head = read_git_text(git_dir / "HEAD");
  // Shorter text cannot start with "ref:".
  if (!head || head->size() < 4) return std::nullopt;
  if (head->starts_with("ref:")) {
    std::string_view ref = trim_white_space(std::string_view(*head).substr(4));
    // "ref: refs/heads/main" gives "main"; a ref outside refs/heads is answered whole.
    if (ref.starts_with("refs/heads/")) ref.remove_prefix(11);
    return std::string(ref);
  }
  // A detached HEAD needs at least 7 characters; "abc1234ef…" gives "abc1234 (detached)".
  if (head->size() < 7) return std::nullopt;
  // A commit id is hexadecimal; anything else is cut on a character boundary.
  return std::string(cut_chars(*head, 7)) + " (detached)";
}

ProjectInfo describe_project(const fs::path& root) {
  ProjectInfo info;
  info.key = project_key(root);
  // A path with no final name is shown as "project".
  info.name = root.has_filename() ? path_text(root.filename()) : "project";
  info.path = path_text(root);
  info.branch = branch_of(root);
  info.has_instructions = is_regular(root / instructions_file_name);
  return info;
}

std::expected<fs::path, std::string> project_open_body(std::string_view path_text_in) {
  namespace m = project_message;
  std::error_code ec;
  // An empty text, or one holding a NUL, is refused before the file system is asked.
  if (path_text_in.empty() || path_text_in.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(m::folder_not_found));
  }
  const fs::path first = fs::canonical(fs::path(std::string(path_text_in)), ec);
  if (ec) return std::unexpected(std::string(m::folder_not_found));
  if (!is_folder(first)) return std::unexpected(std::string(m::not_a_folder));
  // A path with nothing after its root, such as "/", is a drive or file system root.
  if (!first.has_relative_path()) return std::unexpected(std::string(m::drive_root));
  // The first canonical path is passed through canonical_path, whose refusal message is answered
  // as it is; its result must still be a folder.
  auto root = canonical_path(first);
  if (!root) return root;
  if (!is_folder(*root)) return std::unexpected(std::string(m::root_not_a_folder));
  return root;
}

std::optional<std::string> read_project_instructions(const OpenProject& project) {
  // Reached from the project's folder without following any link, so a link
  // swapped in after the check cannot lead elsewhere; never waits on a FIFO.
  auto target = resolve_read_target(project, instructions_file_name);
  if (!target) return std::nullopt;
  const auto st = platform::stat_at(target->folder.get(), target->name);
  // The entry is checked before it is opened, so a FIFO or a file past the size bound is never
  // read.
  if (!st || st->type != platform::EntryType::regular || st->size > max_instructions_bytes) return std::nullopt;
  auto bytes = platform::read_regular_file_at(target->folder.get(), target->name, max_instructions_bytes);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view text = *bytes;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return std::string(cut_chars(text, max_instructions_chars));
}

std::vector<std::string> project_files_body(const OpenProject& project, std::size_t max_names,
                                            std::chrono::steady_clock::duration time) {
  std::vector<std::string> list;
  auto root = open_project_root(project);
  if (!root) return list;  // another folder stands where the project was
  ProjectWalker walker(std::move(*root), max_names);
  const auto until = std::chrono::steady_clock::now() + time;
  // The deadline is fixed once; the walker asks this before each name it looks at.
  walker.stop_when([until] { return std::chrono::steady_clock::now() >= until; });
  while (auto item = walker.next()) {
    if (list.size() == max_project_files) break;
    // Error items and the walked folder itself (depth 0) are not listed.
    if (item->is_error() || item->depth == 0) continue;
    // The display path: the walk's relative path holds plain names only.
    std::string shown = is_valid_utf8(item->relative) ? std::string(item->relative) : decode_utf8_lossy(item->relative);
    if (shown.empty()) continue;
    if (item->kind == WalkKind::folder) shown += '/';
    list.push_back(std::move(shown));
  }
  return list;
}

}  // namespace vexlo
