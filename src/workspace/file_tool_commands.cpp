/*
 * Registers the file tool commands and turns each call's JSON arguments into a call of the read,
 * list, search, write, edit or restore functions. Each handler reads its arguments, resolves the
 * open project through VX_PROJECT, and converts the expected answer into a CommandResult, with
 * string errors wrapped as JSON. A search with a tool-call id is registered in AppState for its
 * duration through StoppableSearch, so tool_kill_command can stop it. Writes, edits and restores
 * read the preview's expectPath and expectOldHash, which the workspace functions hold the change
 * to.
 */
#include "workspace/file_tool_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "command/managed.h"
#include "workspace/app_state.h"
#include "workspace/checkpoint.h"
#include "workspace/edit_tools.h"
#include "workspace/preview_hash.h"
#include "workspace/read_tools.h"
#include "workspace/search_tools.h"

namespace vexlo {
namespace {

// The open project of the call's `project` key, or the command's error.
#define VX_PROJECT(var, key_text)                                        \
  auto var##_found_ = in.managed.state->session_project_dir(key_text);   \
  if (!var##_found_) return std::unexpected(json(var##_found_.error())); \
  const OpenProject var = std::move(*var##_found_)

CommandResult tool_read_file(Invocation& in) {
  VX_ARG(key, std::string, "project");
  VX_ARG(path, std::string, "path");
  VX_OPT_ARG(offset, std::uint64_t, "offset");
  VX_OPT_ARG(limit, std::uint64_t, "limit");
  VX_PROJECT(project, key);
  return to_result(read_file_tool(project, path, offset, limit));
}

CommandResult tool_list_dir(Invocation& in) {
  VX_ARG(key, std::string, "project");
  VX_OPT_ARG(path, std::string, "path");
  VX_PROJECT(project, key);
  // A missing path lists from the empty path.
  return to_result(list_dir_tool(project, path.value_or("")));
}

// A search under the tool call's `id`, if it has one, which tool_kill_command
// stops as it stops a command.
class StoppableSearch {
 public:
  // The constructor registers the run and stores its stop flag in bounds; the destructor ends it,
  // so the run is ended on every way out of the tool. Copying is deleted so one start is never
  // ended twice.
  StoppableSearch(AppState& state, std::optional<std::string> id) : state_(state), id_(std::move(id)) {
    if (id_) bounds.stop = state_.start_command(*id_);
  }
  ~StoppableSearch() {
    if (id_) state_.end_command(*id_);
  }
  StoppableSearch(const StoppableSearch&) = delete;
  StoppableSearch& operator=(const StoppableSearch&) = delete;

  SearchBounds bounds;

 private:
  AppState& state_;
  std::optional<std::string> id_;
};

CommandResult tool_glob(Invocation& in) {
  VX_ARG(key, std::string, "project");
  VX_ARG(pattern, std::string, "pattern");
  VX_OPT_ARG(path, std::string, "path");
  VX_OPT_ARG(id, std::string, "id");
  VX_PROJECT(project, key);
  // The search object lives until the return completes, so the run stays registered while
  // glob_tool works.
  const StoppableSearch search(*in.managed.state, std::move(id));
  return to_result(glob_tool(project, pattern, path.value_or(""), search.bounds));
}

CommandResult tool_grep(Invocation& in) {
  VX_ARG(key, std::string, "project");
  VX_ARG(pattern, std::string, "pattern");
  VX_OPT_ARG(path, std::string, "path");
  VX_OPT_ARG(include, std::string, "include");
  VX_OPT_ARG(case_insensitive, bool, "caseInsensitive");
  VX_OPT_ARG(max_results, std::uint64_t, "maxResults");
  VX_OPT_ARG(id, std::string, "id");
  VX_PROJECT(project, key);
  const StoppableSearch search(*in.managed.state, std::move(id));
  // case_insensitive defaults to false; max_results is passed on as given, absent or not.
  const GrepArgs args{std::move(pattern), std::move(path), std::move(include), case_insensitive.value_or(false),
                      max_results,        search.bounds};
  return to_result(grep_files(project, args));
}

// What the preview answered, as the write and the edit take it.
std::expected<PreviewSeen, json> preview_seen(const Invocation& in) {
  // Both keys are optional: a missing one stays empty, while an argument error is passed back.
  auto path = in.opt_arg<std::string>("expectPath");
  if (!path) return std::unexpected(path.error());
  auto old_hash = in.opt_arg<std::string>("expectOldHash");
  if (!old_hash) return std::unexpected(old_hash.error());
  return PreviewSeen{std::move(*path), std::move(*old_hash)};
}

// The arguments of both edit commands.
std::expected<EditArgs, json> edit_args(const Invocation& in) {
  auto path = in.arg<std::string>("path");
  if (!path) return std::unexpected(path.error());
  auto old_string = in.arg<std::string>("oldString");
  if (!old_string) return std::unexpected(old_string.error());
  auto new_string = in.arg<std::string>("newString");
  if (!new_string) return std::unexpected(new_string.error());
  // A missing replaceAll counts as false.
  auto replace_all = in.opt_arg<bool>("replaceAll");
  if (!replace_all) return std::unexpected(replace_all.error());
  // The preview commands read expectPath and expectOldHash too, though only the edit uses them.
  auto seen = preview_seen(in);
  if (!seen) return std::unexpected(seen.error());
  return EditArgs{std::move(*path), std::move(*old_string), std::move(*new_string), replace_all->value_or(false),
                  std::move(*seen)};
}

template <class Answer>
CommandResult to_json_result(std::expected<Answer, std::string> r) {
  // The workspace error string becomes the command's JSON error.
  if (!r) return std::unexpected(json(std::move(r.error())));
  return to_json(*r);
}

// A write or its preview: project, path, content.
template <class Body>
CommandResult write_command(Invocation& in, Body body) {
  VX_ARG(key, std::string, "project");
  VX_ARG(path, std::string, "path");
  VX_ARG(content, std::string, "content");
  VX_PROJECT(project, key);
  return to_json_result(body(project, path, content));
}

// An edit or its preview: project, path, oldString, newString, replaceAll,
// expectPath and expectOldHash (read by the edit only).
template <class Answer>
CommandResult edit_command(Invocation& in,
                           std::expected<Answer, std::string> (*body)(const OpenProject&, const EditArgs&)) {
  VX_ARG(key, std::string, "project");
  auto args = edit_args(in);
  if (!args) return std::unexpected(args.error());
  VX_PROJECT(project, key);
  return to_json_result(body(project, *args));
}

CommandResult tool_preview_write(Invocation& in) { return write_command(in, preview_write); }
CommandResult tool_write_file(Invocation& in) {
  // The preview's answer is read before the other arguments, and the lambda holds it by reference
  // only during this call.
  auto seen = preview_seen(in);
  if (!seen) return std::unexpected(seen.error());
  return write_command(in, [&](const OpenProject& project, std::string_view path, std::string_view content) {
    return write_file_tool(project, path, content, *seen);
  });
}
CommandResult tool_preview_edit(Invocation& in) { return edit_command(in, preview_edit); }
CommandResult tool_edit_file(Invocation& in) { return edit_command(in, edit_file_tool); }

// Answers null, or {"fileId": …, "folderId": …, "newHash": …} for a file
// written back. `leftContent`, for a change stored without its `newHash`,
// stands for it.
CommandResult checkpoint_restore(Invocation& in) {
  VX_ARG(key, std::string, "project");
  VX_ARG(path, std::string, "path");
  VX_OPT_ARG(snapshot_value, json, "snapshot");
  VX_OPT_ARG(expect_path, std::string, "expectPath");
  VX_OPT_ARG(file_id, std::string, "fileId");
  VX_OPT_ARG(folder_id, std::string, "folderId");
  VX_OPT_ARG(new_hash, std::string, "newHash");
  // A change stored without its token: the content it left gives it.
  VX_OPT_ARG(left_content, std::string, "leftContent");
  auto snapshot = snapshot_from_json(snapshot_value.value_or(json(nullptr)));
  if (!snapshot) return std::unexpected(invalid_args("snapshot", in.command, snapshot.error()));
  std::optional<std::string> new_hash_marked;
  // A token is derived from leftContent only when newHash is absent.
  if (!new_hash && left_content) {
    new_hash = content_token(*left_content);
    // A file that began with the mark before an edit still does after it.
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    // An edit of a file that began with the mark writes the mark back while its stored content
    // lacks it, so a second token with the mark is offered as well.
    if (*snapshot && (*snapshot)->kind == Snapshot::Kind::text && (*snapshot)->content.starts_with(mark) &&
        !left_content->starts_with(mark)) {
      new_hash_marked = content_token(std::string(mark) + *left_content);
    }
  }
  VX_PROJECT(project, key);
  auto restored = restore_checkpoint(project, path, *snapshot,
                                     {std::move(expect_path), std::move(file_id), std::move(folder_id),
                                      std::move(new_hash), std::move(new_hash_marked)});
  if (!restored) return std::unexpected(json(std::move(restored.error())));
  // Null is answered when restore_checkpoint reports nothing written back.
  if (!*restored) return json(nullptr);
  json answer{
      {"fileId", (*restored)->file_id}, {"folderId", (*restored)->folder_id}, {"newHash", (*restored)->new_hash}};
  // leftover appears only when something was left aside.
  if (!(*restored)->leftover.empty()) answer["leftover"] = (*restored)->leftover;
  return answer;
}

#undef VX_PROJECT

}  // namespace

// Maps each command name to its handler; checkpoint_restore is the only one not of kind file_tool.
std::vector<CommandSpec> file_tool_commands() {
  return {
      {"tool_read_file", CommandKind::file_tool, tool_read_file},
      {"tool_list_dir", CommandKind::file_tool, tool_list_dir},
      {"tool_glob", CommandKind::file_tool, tool_glob},
      {"tool_grep", CommandKind::file_tool, tool_grep},
      {"tool_preview_write", CommandKind::file_tool, tool_preview_write},
      {"tool_preview_edit", CommandKind::file_tool, tool_preview_edit},
      {"tool_write_file", CommandKind::file_tool, tool_write_file},
      {"tool_edit_file", CommandKind::file_tool, tool_edit_file},
      // An undo never waits behind the file tools' searches: it takes the
      // reserve beyond their share.
      {"checkpoint_restore", CommandKind::reserved, checkpoint_restore},
  };
}

}  // namespace vexlo
