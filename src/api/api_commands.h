/*
 * Declares the handlers of the service proxy's commands, each taking an Invocation and returning a
 * CommandResult, and api_commands, which gathers them into the router's table.
 */
#pragma once
// The service proxy's commands.
#include <vector>

#include "command/router.h"

namespace vexlo {

CommandResult auth_login(Invocation& in);
CommandResult auth_logout(Invocation& in);
CommandResult auth_has_token(Invocation& in);
CommandResult api_json(Invocation& in);
CommandResult api_call(Invocation& in);
CommandResult api_stream(Invocation& in);
CommandResult api_abort(Invocation& in);
CommandResult server_get(Invocation& in);
CommandResult server_set(Invocation& in);

std::vector<CommandSpec> api_commands();

}  // namespace vexlo
