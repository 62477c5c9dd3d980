#include "mcp/mcp_commands.h"

#include <algorithm>
#include <map>

#include "command/managed.h"
#include "command/runtime.h"
#include "mcp/mcp_manager.h"
#include "store/documents.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace {

// Longest wait of mcp_ensure.
constexpr std::uint64_t max_ensure_wait_ms = 15'000;
// The refusal of a call or preparation while those of every server together
// hold their share of the blocking pool (max_outside_jobs).
constexpr std::string_view calls_busy = "calls_busy";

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

// The open project of a required `project` argument.
std::expected<ProjectRef, json> open_project_arg(const Invocation& in) {
  auto key = in.arg<std::string>("project");
  if (!key) return std::unexpected(key.error());
  auto found = in.managed.state->project_key_and_root(*key);
  if (!found) return std::unexpected(json(found.error()));
  return ProjectRef{found->first, found->second};
}

#define VX_OPEN_PROJECT(var)                                   \
  auto var##_arg_ = open_project_arg(in);                      \
  if (!var##_arg_) return std::unexpected(var##_arg_.error()); \
  auto var = std::move(*var##_arg_)

// An object of strings (secret name → value, tool name → hash, server key →
// tools rev); when `optional`, a missing or null one is the empty map.
std::expected<std::map<std::string, std::string>, json> string_map_arg(const Invocation& in, std::string_view key,
                                                                       bool optional = false) {
  auto value = in.arg<json>(key);
  if (optional && (!value || value->is_null())) return std::map<std::string, std::string>{};
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(invalid_args(key, in.command, "invalid type: expected a map"));
  std::map<std::string, std::string> map;
  for (const auto& [name, item] : value->items()) {
    if (!item.is_string()) {
      return std::unexpected(invalid_args(key, in.command, "invalid type: expected a string for " + name));
    }
    map.emplace(name, item.get<std::string>());
  }
  return map;
}

#define VX_STRING_MAP(var, key, ...)                           \
  auto var##_arg_ = string_map_arg(in, key, ##__VA_ARGS__);    \
  if (!var##_arg_) return std::unexpected(var##_arg_.error()); \
  auto var = std::move(*var##_arg_)

// Bodies of the blocking commands run on the blocking pool; those of the MCP
// screen's own commands may take its reserve.
// `toolsKnown` (server key → toolsRev, optional): the tool lists the page
// holds, which the answer leaves out while they are the same; `toolLists`
// false (optional, else true): no server's list at all, only its rev and
// counts, which `mcp_tools` answers one server's list for.
std::expected<ToolsShown, json> tools_shown_args(const Invocation& in) {
  VX_STRING_MAP(known, "toolsKnown", true);
  VX_OPT_ARG(lists, bool, "toolLists");
  return ToolsShown{.lists = lists.value_or(true), .known = std::move(known), .only = std::nullopt};
}

#define VX_TOOLS_SHOWN(var)                                    \
  auto var##_arg_ = tools_shown_args(in);                      \
  if (!var##_arg_) return std::unexpected(var##_arg_.error()); \
  auto var = std::move(*var##_arg_)

CommandResult mcp_overview(Invocation& in) {
  VX_PROJECT(project);
  VX_TOOLS_SHOWN(shown);
  return in_given_order(in.managed.mcp->overview(project, shown));
}

// One server's tool list as the overview shows it: {key, toolsRev, tools};
// `toolsKnown` (optional): the rev of the list the page holds, which the
// answer then leaves out (`tools` null) while it is the same.
CommandResult mcp_tools(Invocation& in) {
  VX_PROJECT(project);
  VX_ARG(key, std::string, "key");
  VX_OPT_ARG(known, std::string, "toolsKnown");
  auto list = in.managed.mcp->tool_list(project, key, known);
  if (!list) return std::unexpected(json(std::move(list.error())));
  return in_given_order(*list);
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

// Waiting for servers to connect is waiting on outside servers: it runs
// within their share of the blocking pool, and while that is full the ensure
// answers at once without waiting, as the MCP screen's own commands do,
// within the pool's reserve.
CommandResult mcp_ensure(Invocation& in) {
  VX_PROJECT(project);
  VX_OPT_ARG(wait_ms, std::uint64_t, "waitMs");
  VX_TOOLS_SHOWN(shown);
  const auto wait = std::chrono::milliseconds(std::min(wait_ms.value_or(0), max_ensure_wait_ms));
  const auto ensure = [&](std::chrono::milliseconds waiting) -> CommandResult {
    return in_given_order(in.managed.mcp->ensure_project_servers(project, waiting, shown));
  };
  if (wait.count() > 0) {
    bool ran = false;
    auto answer = in.managed.runtime->run_outside(
        [&] {
          ran = true;
          return ensure(wait);
        },
        calls_busy);
    if (ran) return answer;
  }
  return in.managed.runtime->run_reserved([&] { return ensure(std::chrono::milliseconds(0)); });
}

// Preparing and calling wait on a server: their bodies run on the blocking
// pool within its share for outside jobs, so that however many calls
// servers hold, the other commands (the MCP screen's included) find a thread.
CommandResult mcp_prepare(Invocation& in) {
  VX_OPEN_PROJECT(project);
  VX_ARG(server, std::string, "server");
  VX_ARG(tool, std::string, "tool");
  VX_ARG(args, std::string, "args");
  return in.managed.runtime->run_outside(
      [&]() -> CommandResult {
        auto ticket = in.managed.mcp->prepare_call(project, server, tool, args);
        if (!ticket) return std::unexpected(json(std::move(ticket.error())));
        return in_given_order(*ticket);
      },
      calls_busy);
}

CommandResult mcp_call(Invocation& in) {
  VX_OPEN_PROJECT(project);
  VX_ARG(ticket, std::string, "ticket");
  VX_ARG(decision_text, std::string, "decision");
  const auto decision = call_decision(decision_text);
  if (!decision) {
    return std::unexpected(
        invalid_args("decision", in.command,
                     "unknown variant `" + decision_text + "`, expected one of `auto`, `once`, `always`, `deny`"));
  }
  // A denial only withdraws its ticket and waits on nothing.
  if (*decision == CallDecision::deny) return to_result(in.managed.mcp->run_call(project, ticket, *decision));
  bool ran = false;
  auto answer = in.managed.runtime->run_outside(
      [&] {
        ran = true;
        return to_result(in.managed.mcp->run_call(project, ticket, *decision));
      },
      calls_busy);
  // A call the pool refused consumes its ticket too, as every failed call does.
  if (!ran) in.managed.mcp->withdraw_ticket(ticket);
  return answer;
}

// On the event-loop thread: sets a flag or drops a ticket.
CommandResult mcp_cancel(Invocation& in) {
  VX_ARG(ticket, std::string, "ticket");
  in.managed.mcp->cancel_call(ticket);
  return json(nullptr);
}

CommandResult mcp_allow_list(Invocation& in) { return to_result(in.managed.mcp->allow_list()); }

CommandResult mcp_allow_remove(Invocation& in) {
  VX_ARG(project, std::string, "project");
  VX_ARG(server, std::string, "server");
  VX_ARG(tool, std::string, "tool");
  return to_result(in.managed.mcp->allow_remove(project, server, tool));
}

CommandResult mcp_set_enabled(Invocation& in) {
  VX_PROJECT(project);
  VX_ARG(key, std::string, "key");
  VX_ARG(enabled, bool, "enabled");
  return to_result(in.managed.mcp->set_enabled(project, key, enabled));
}

CommandResult mcp_set_tool_enabled(Invocation& in) {
  VX_PROJECT(project);
  VX_ARG(key, std::string, "key");
  VX_ARG(tool, std::string, "tool");
  VX_ARG(enabled, bool, "enabled");
  return to_result(in.managed.mcp->set_tool_enabled(project, key, tool, enabled));
}

CommandResult mcp_project_review(Invocation& in) {
  VX_ARG(project_key, std::string, "project");
  VX_ARG(name, std::string, "name");
  VX_ARG(hash, std::string, "hash");
  VX_ARG(approve, bool, "approve");
  auto project = in.managed.state->project_key_and_root(project_key);
  if (!project) return std::unexpected(json(project.error()));
  return to_result(
      in.managed.mcp->review_project_server(ProjectRef{project->first, project->second}, name, hash, approve));
}

CommandResult mcp_tools_accept(Invocation& in) {
  VX_PROJECT(project);
  VX_ARG(key, std::string, "key");
  VX_STRING_MAP(tools, "tools");
  return to_result(in.managed.mcp->accept_tools(project, key, tools));
}

CommandResult mcp_user_save(Invocation& in) {
  VX_ARG(server_value, json, "server");
  auto server = read_user_server(server_value);
  if (!server) return std::unexpected(invalid_args("server", in.command, server.error()));
  VX_STRING_MAP(secrets, "secrets");
  VX_OPT_ARG(editing, std::string, "editing");
  return to_result(in.managed.mcp->save_user_server(*server, secrets, editing));
}

CommandResult mcp_user_remove(Invocation& in) {
  VX_ARG(name, std::string, "name");
  return to_result(in.managed.mcp->remove_user_server(name));
}

CommandResult mcp_secret_set(Invocation& in) {
  VX_PROJECT(project);
  VX_ARG(key, std::string, "key");
  VX_ARG(name, std::string, "name");
  VX_ARG(value, std::string, "value");
  return to_result(in.managed.mcp->set_server_secret(project, key, name, value));
}

// Puts mcp.json aside while it cannot be read: the name it now has, or null.
CommandResult mcp_store_set_aside(Invocation& in) { return aside_answer(in.managed.mcp->set_store_aside()); }

// Every MCP command first reads the stored servers again while their file
// could not be read, so that they load as soon as it can be.
template <Handler command>
CommandResult with_store(Invocation& in) {
  in.managed.mcp->retry_store_read();
  return command(in);
}

}  // namespace

std::vector<CommandSpec> mcp_commands() {
  return {
      {"mcp_overview", CommandKind::reserved, with_store<mcp_overview>},
      {"mcp_tools", CommandKind::reserved, with_store<mcp_tools>},
      {"mcp_ensure", CommandKind::async, with_store<mcp_ensure>},
      {"mcp_restart", CommandKind::reserved, with_store<mcp_restart>},
      {"mcp_stop", CommandKind::reserved, with_store<mcp_stop>},
      {"mcp_log", CommandKind::sync, with_store<mcp_log>},
      {"mcp_prepare", CommandKind::async, with_store<mcp_prepare>},
      {"mcp_call", CommandKind::async, with_store<mcp_call>},
      {"mcp_cancel", CommandKind::sync, with_store<mcp_cancel>},
      {"mcp_allow_list", CommandKind::sync, with_store<mcp_allow_list>},
      {"mcp_allow_remove", CommandKind::sync, with_store<mcp_allow_remove>},
      {"mcp_set_enabled", CommandKind::reserved, with_store<mcp_set_enabled>},
      {"mcp_set_tool_enabled", CommandKind::reserved, with_store<mcp_set_tool_enabled>},
      {"mcp_project_review", CommandKind::reserved, with_store<mcp_project_review>},
      {"mcp_tools_accept", CommandKind::reserved, with_store<mcp_tools_accept>},
      {"mcp_user_save", CommandKind::reserved, with_store<mcp_user_save>},
      {"mcp_user_remove", CommandKind::reserved, with_store<mcp_user_remove>},
      {"mcp_secret_set", CommandKind::reserved, with_store<mcp_secret_set>},
      {"mcp_store_set_aside", CommandKind::reserved, mcp_store_set_aside},
  };
}

}  // namespace vexlo
