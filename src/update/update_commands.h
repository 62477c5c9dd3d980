#pragma once
// The update commands: update_check, update_install, update_cancel.
#include <vector>

#include "app/router.h"

namespace vexlo {

std::vector<CommandSpec> update_commands();

}  // namespace vexlo
