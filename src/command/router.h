#pragma once
// The command router: one table of the page's named commands.
#include <span>
#include <string_view>
#include <vector>

#include "command/command.h"

namespace vexlo {

enum class CommandKind {
  sync,       // runs on the event-loop thread
  async,      // runs as a task of the runtime
  blocking,   // runs as a task whose body is one job of the blocking pool
  reserved,   // the same, and a short job that may take the pool's reserve
  file_tool,  // the same, and a file tool's job, which may take part of the reserve
};

using Handler = CommandResult (*)(Invocation& in);

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  Handler handler;
};

// The command of `table` named `name`; null when none is.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// One call as the host delivers it.
struct Call {
  json id;
  std::string name;
  json args;
};

// Hands the call to the handler of its command in `table`, which answers it
// exactly once through the host. Returns false (and answers nothing) for a
// name the table does not hold. Called on the event-loop thread.
bool dispatch_command(Call call, std::span<const CommandSpec> table, Managed& managed, platform::Host& host);

}  // namespace vexlo
