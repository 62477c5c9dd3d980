#pragma once
// The table of tables: every command of every room, as the wire hands them
// to the router.
#include <span>
#include <string_view>

#include "command/router.h"

namespace vexlo {

// Every command the page may call through the router.
std::span<const CommandSpec> command_table();
// The command of that table named `name`; null when none is.
const CommandSpec* find_command(std::string_view name);

}  // namespace vexlo
