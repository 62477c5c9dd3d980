#pragma once
// The update commands: update_check, update_install, update_cancel.
#include <vector>

#include "command/router.h"

namespace vexlo {

std::vector<CommandSpec> update_commands();

}  // namespace vexlo
