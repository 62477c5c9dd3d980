/*
 * Builds the full command list once, on the first call, by joining each group's specs in a fixed
 * order; lookups run against that list.
 */
#include "app/command_table.h"

#include <vector>

#include "api/api_commands.h"
#include "mcp/mcp_commands.h"
#include "shell/deep_links.h"
#include "shell/shell_commands.h"
#include "store/store_commands.h"
#include "update/update_commands.h"
#include "workspace/command_runner.h"
#include "workspace/file_tool_commands.h"
#include "workspace/project_commands.h"

namespace vexlo {

std::span<const CommandSpec> command_table() {
  // As a function-local static, the list is built only once even when first calls run at the same
  // time, and the returned span stays valid for the whole process.
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> all;
    for (auto group : {api_commands(), store_commands(), workspace_commands(), file_tool_commands(), runner_commands(),
                       shell_commands(), mcp_commands(), update_commands(), deep_link_commands()}) {
      all.insert(all.end(), group.begin(), group.end());
    }
    return all;
  }();
  return table;
}

const CommandSpec* find_command(std::string_view name) { return find_command(command_table(), name); }

}  // namespace vexlo
