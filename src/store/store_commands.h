#pragma once
#include <vector>

#include "command/router.h"

namespace vexlo {

// Commands of the local data stores.
std::vector<CommandSpec> store_commands();

}  // namespace vexlo
