#pragma once
#include <vector>

#include "app/router.h"

namespace vexlo {

// Commands of the local data stores.
std::vector<CommandSpec> store_commands();

}  // namespace vexlo
