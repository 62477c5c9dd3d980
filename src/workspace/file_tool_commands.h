#pragma once
#include <vector>

#include "command/router.h"

namespace vexlo {

// The file tools of the workspace (read, list, glob, grep, previews, write,
// edit) and checkpoint restore.
std::vector<CommandSpec> file_tool_commands();

}  // namespace vexlo
