#pragma once
#include <vector>

#include "app/router.h"

namespace vexlo {

// The MCP commands: mcp_overview, mcp_ensure, mcp_restart, mcp_stop and
// mcp_log.
std::vector<CommandSpec> mcp_commands();

}  // namespace vexlo
