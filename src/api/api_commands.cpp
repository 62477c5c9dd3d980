/*
 * Lists the service proxy's commands for the command router: each entry pairs the name the page
 * calls with its handler and says whether it runs sync or async.
 */
#include "api/api_commands.h"

namespace vexlo {

std::vector<CommandSpec> api_commands() {
  return {
      {"auth_login", CommandKind::async, auth_login},
      {"auth_logout", CommandKind::async, auth_logout},
      {"auth_has_token", CommandKind::sync, auth_has_token},
      {"api_json", CommandKind::async, api_json},
      {"api_call", CommandKind::async, api_call},
      {"api_stream", CommandKind::async, api_stream},
      {"api_abort", CommandKind::sync, api_abort},
      {"server_get", CommandKind::sync, server_get},
      {"server_set", CommandKind::sync, server_set},
  };
}

}  // namespace vexlo
