#pragma once
#include "app/managed.h"

namespace vexlo {

// The one way out: stops the MCP servers, kills every live child process
// group, flushes standard output and ends the process with `code`.
[[noreturn]] void exit_app(Managed* managed, int code);

}  // namespace vexlo
