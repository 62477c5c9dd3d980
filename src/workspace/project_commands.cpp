#include "workspace/project_commands.h"

#include "command/dialog_texts.h"
#include "command/managed.h"
#include "platform/dialogs.h"
#include "workspace/app_state.h"
#include "workspace/project_info.h"
#include "workspace/sandbox.h"

namespace vexlo {
namespace {

// Waits in its task for the folder picker's one answer: the chosen folder's
// path as the picker gives it (project_open canonicalizes it), or null.
CommandResult project_pick(Invocation& in) {
  auto texts = dialog_texts(in, DialogKind::folder);
  if (!texts) return std::unexpected(texts.error());
  const auto dialogs = in.managed.dialogs;
  if (!dialogs) return std::unexpected(json(std::string(project_message::dialog_closed)));
  platform::DialogAnswer answer = dialogs->pick_folder(*texts);
  if (!answer) return std::unexpected(json(answer.error()));
  if (!answer->has_value() || !(*answer)->is_absolute()) return json(nullptr);
  return json(path_text(**answer));
}

// Body on the blocking pool: checks the folder, describes it, then registers
// it as the current project.
CommandResult project_open(Invocation& in) {
  VX_ARG(path, std::string, "path");
  auto root = project_open_body(path);
  if (!root) return std::unexpected(json(root.error()));
  const ProjectInfo info = describe_project(*root);
  in.managed.state->register_project(*root);
  return to_json(info);
}

CommandResult project_refresh(Invocation& in) {
  auto project = in.managed.state->current_project();
  if (!project) return std::unexpected(json(project.error()));
  return to_json(describe_project(project->root));
}

CommandResult project_instructions(Invocation& in) {
  auto project = in.managed.state->current_project();
  if (!project) return std::unexpected(json(project.error()));
  auto text = read_project_instructions(*project);
  return text ? json(std::move(*text)) : json(nullptr);
}

// Body on the blocking pool.
CommandResult project_files(Invocation& in) {
  auto project = in.managed.state->current_project();
  if (!project) return std::unexpected(json(project.error()));
  return json(project_files_body(*project));
}

}  // namespace

std::vector<CommandSpec> workspace_commands() {
  return {
      {"project_pick", CommandKind::async, project_pick},
      {"project_open", CommandKind::blocking, project_open},
      {"project_refresh", CommandKind::sync, project_refresh},
      {"project_instructions", CommandKind::sync, project_instructions},
      {"project_files", CommandKind::blocking, project_files},
  };
}

}  // namespace vexlo
