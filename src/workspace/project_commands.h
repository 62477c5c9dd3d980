#pragma once
#include <vector>

#include "command/router.h"

namespace vexlo {

// The project commands: project_pick, project_open, project_refresh,
// project_instructions, project_files.
std::vector<CommandSpec> workspace_commands();

}  // namespace vexlo
