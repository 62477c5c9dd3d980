#pragma once
#include <vector>

#include "command/router.h"

namespace vexlo {

// Commands of the desktop integration.
std::vector<CommandSpec> shell_commands();

}  // namespace vexlo
