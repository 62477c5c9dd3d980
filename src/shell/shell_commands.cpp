#include "shell/shell_commands.h"

#include "app/managed.h"
#include "shell/shell_state.h"

namespace vexlo {

namespace {

CommandResult shell_settings_get(Invocation& in) { return shell_info(*in.managed.st); }

}  // namespace

std::vector<CommandSpec> shell_commands() {
  return {
      {"shell_settings_get", CommandKind::sync, shell_settings_get},
  };
}

}  // namespace vexlo
