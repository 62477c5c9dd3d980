#pragma once
#include <vector>

#include "command/router.h"

namespace vexlo {

// The MCP commands: the overview and ensure, server control, tool calls and
// the allow list, the user's switches, reviews and tool acceptance, and the
// user's own servers with the secrets of every server.
std::vector<CommandSpec> mcp_commands();

}  // namespace vexlo
