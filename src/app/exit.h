#pragma once
#include "command/managed.h"

namespace vexlo {

// The one way out, for every reason to end (a signal, the last window
// closing, quit): stops taking later launches, runs the shell's pre-exit
// work (the window state), stops the MCP servers, kills every live child
// process group, flushes standard output and ends the process with `code`.
// Safe from any thread.
[[noreturn]] void exit_app(Managed* managed, int code);

}  // namespace vexlo
