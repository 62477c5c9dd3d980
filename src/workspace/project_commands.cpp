#include "workspace/project_commands.h"

#include "app/managed.h"
#include "workspace/app_state.h"
#include "workspace/project_info.h"

namespace vexlo {
namespace {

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
      {"project_open", CommandKind::blocking, project_open},
      {"project_refresh", CommandKind::sync, project_refresh},
      {"project_instructions", CommandKind::sync, project_instructions},
      {"project_files", CommandKind::blocking, project_files},
  };
}

}  // namespace vexlo
