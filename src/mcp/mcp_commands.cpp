#include "mcp/mcp_commands.h"

#include <algorithm>

#include "app/managed.h"
#include "mcp/mcp_manager.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace {

// Longest wait of mcp_ensure.
constexpr std::uint64_t max_ensure_wait_ms = 15'000;

// The open project of the `project` argument (absent or null: none).
std::expected<std::optional<ProjectRef>, json> project_arg(const Invocation& in) {
  auto key = in.opt_arg<std::string>("project");
  if (!key) return std::unexpected(key.error());
  auto found = in.managed.state->optional_project_root(*key);
  if (!found) return std::unexpected(json(found.error()));
  if (!*found) return std::optional<ProjectRef>{};
  return std::optional<ProjectRef>(ProjectRef{(*found)->first, (*found)->second});
}

#define VX_PROJECT(var)                                        \
  auto var##_arg_ = project_arg(in);                           \
  if (!var##_arg_) return std::unexpected(var##_arg_.error()); \
  auto var = std::move(*var##_arg_)

// Bodies of the blocking commands run on the blocking pool.
CommandResult mcp_overview(Invocation& in) {
  VX_PROJECT(project);
  return in.managed.mcp->overview(project);
}

CommandResult mcp_ensure(Invocation& in) {
  VX_PROJECT(project);
  VX_OPT_ARG(wait_ms, std::uint64_t, "waitMs");
  const auto wait = std::chrono::milliseconds(std::min(wait_ms.value_or(0), max_ensure_wait_ms));
  return in.managed.mcp->ensure_project_servers(project, wait);
}

CommandResult mcp_restart(Invocation& in) {
  VX_PROJECT(project);
  VX_ARG(key, std::string, "key");
  in.managed.mcp->restart(key, project);
  return json(nullptr);
}

CommandResult mcp_stop(Invocation& in) {
  VX_ARG(key, std::string, "key");
  in.managed.mcp->stop_server(key);
  return json(nullptr);
}

// On the event-loop thread: only copies the log.
CommandResult mcp_log(Invocation& in) {
  VX_ARG(key, std::string, "key");
  return json(in.managed.mcp->log_text(key));
}

}  // namespace

std::vector<CommandSpec> mcp_commands() {
  return {
      {"mcp_overview", CommandKind::blocking, mcp_overview},
      {"mcp_ensure", CommandKind::blocking, mcp_ensure},
      {"mcp_restart", CommandKind::blocking, mcp_restart},
      {"mcp_stop", CommandKind::blocking, mcp_stop},
      {"mcp_log", CommandKind::sync, mcp_log},
  };
}

}  // namespace vexlo
