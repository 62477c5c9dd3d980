// Tool calls: a call checked and parked under a ticket, the user's decision
// that redeems it and runs the tool, cancelling, and the allow rules that
// let a call run without asking.
#include <algorithm>

#include "base/text.h"
#include "base/uuid.h"
#include "command/runtime.h"
#include "mcp/client/mcp_client.h"
#include "mcp/mcp_manager.h"

namespace vexlo {
namespace {

using Clock = std::chrono::steady_clock;

// A server's own call limit can never exceed the limit on outside jobs.
static_assert(max_calls_per_server <= max_outside_jobs);

// A ticket is valid while its age in whole seconds is below the lifetime.
bool expired(Clock::time_point created, Clock::time_point now) {
  // The age is truncated to whole seconds: an age of 59.9 s counts as 59.
  return std::chrono::duration_cast<std::chrono::seconds>(now - created) >= ticket_lifetime;
}

// A call timeout in whole seconds; a hand-edited one beyond what a duration
// of milliseconds holds is bounded.
std::chrono::milliseconds call_timeout(std::uint64_t secs) {
  // Dividing by 1000 keeps the later conversion from seconds to milliseconds from overflowing.
  constexpr auto most = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 1000);
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(secs, most)));
}

// The server's name: what follows the key's last ':'.
std::string name_in_key(std::string_view key) {
  // "p:proj:git" gives "git"; a key with no ':' is returned whole.
  const auto colon = key.rfind(':');
  return std::string(colon == std::string_view::npos ? key : key.substr(colon + 1));
}

// A call is covered only by a rule that matches both its server and its tool exactly.
bool covers(const std::vector<AllowRule>& rules, const AllowRule& call) {
  return std::find(rules.begin(), rules.end(), call) != rules.end();
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Any other text gives nullopt, leaving the caller to refuse it.
std::optional<CallDecision> call_decision(std::string_view text) {
  if (text == "auto") return CallDecision::automatic;
  if (text == "once") return CallDecision::once;
  if (text == "always") return CallDecision::always;
  if (text == "deny") return CallDecision::deny;
  return std::nullopt;
}

// "p:abc:git" becomes "p:git" and user keys stay as they are. Rules are stored per project, so the
// project part is dropped from the server name.
std::string allow_rule_server(std::string_view server_key) {
  if (!server_key.starts_with("p:")) return std::string(server_key);
  const std::string_view rest = server_key.substr(2);
  const auto colon = rest.find(':');
  return "p:" + std::string(colon == std::string_view::npos ? rest : rest.substr(colon + 1));
}

std::expected<std::shared_ptr<ServerSlot>, std::string> McpManager::check_server(const ProjectRef& project,
                                                                                 std::string_view key) {
  // A user server only has to be wanted. A project server must also sit under this project's key
  // prefix.
  if (key.starts_with("u:")) {
    if (!wanted_definition(key, project)) return std::unexpected("server_disabled");
  } else if (!key.starts_with(project_server_key(project.key, ""))) {
    return std::unexpected("server_not_in_project");
  } else if (!wanted_definition(key, project)) {
    return std::unexpected("server_not_approved");
  }
  // The slot's error is copied out so the not_connected message can carry it.
  const auto connected = [](const std::shared_ptr<ServerSlot>& slot, std::optional<std::string>* error) {
    return slot->locked([&](SlotState& s) {
      if (error) *error = s.error;
      return s.status == ServerStatus::connected;
    });
  };
  // An already connected slot is returned without starting or waiting for anything.
  if (auto slot = find_slot(key); slot && connected(slot, nullptr)) return slot;
  // Otherwise the servers are ensured, waiting up to call_connect_wait, and the slot is checked
  // again.
  ensure_servers(project, call_connect_wait);
  auto slot = find_slot(key);
  if (!slot) return std::unexpected("not_connected");
  std::optional<std::string> error;
  if (!connected(slot, &error)) return std::unexpected("not_connected: " + error.value_or(""));
  return slot;
}

std::expected<ordered_json, std::string> McpManager::prepare_call(const ProjectRef& project,
                                                                  const std::string& server_key,
                                                                  const std::string& tool, std::string_view args) {
  // The size is checked before parsing, so oversized input is never parsed.
  if (args.size() > max_call_argument_bytes) return std::unexpected("arguments_too_large");
  json arguments = json::object();
  // Blank arguments stand for an empty object; anything else must parse to a JSON object.
  if (!trim_white_space(args).empty()) {
    auto parsed = parse_json(args);
    if (!parsed || !parsed->is_object()) return std::unexpected("invalid_arguments");
    arguments = std::move(*parsed);
  }
  // Connecting the server may take a while: the wait counts as one of its calls.
  const ServerPlace place(*this, server_key);
  // The place counts toward max_calls_per_server and is released when the function returns on any
  // path.
  if (!place.taken()) return std::unexpected("server_busy");
  auto slot = check_server(project, server_key);
  if (!slot) return std::unexpected(slot.error());
  const auto state = (*slot)->locked([&](SlotState& s) -> std::optional<ToolState> {
    for (const auto& listed : s.tools) {
      if (listed.entry.name == tool) return listed.state;
    }
    return std::nullopt;
  });
  if (!state) return std::unexpected("unknown_tool");
  // A tool whose definition changed since approval cannot be prepared.
  if (*state != ToolState::ok) return std::unexpected("tool_changed");
  if (contains(disabled_tools(project.key, server_key), tool)) return std::unexpected("tool_disabled");
  // Whether the call may run automatically is recorded now; run_call checks it again.
  const bool automatic = is_allowed(project.key, server_key, tool);
  auto ticket = random_uuid();
  if (!ticket) return std::unexpected("İç hata: no random source");
  {
    std::lock_guard guard(calls_mutex_);
    const auto now = clock_->now();
    // Expired tickets are purged first, so they do not count against max_pending_calls.
    std::erase_if(tickets_, [&](const auto& entry) { return expired(entry.second.created, now); });
    if (tickets_.size() >= max_pending_calls) return std::unexpected("too_many_pending");
    tickets_.emplace(*ticket, PendingCall{project.key, server_key, tool, now, std::move(arguments), automatic});
  }
  ordered_json answer = ordered_json::object();
  answer["ticket"] = *ticket;
  answer["auto"] = automatic;
  answer["server"] = name_in_key(server_key);
  // The scope follows the key's prefix: "u:" is user, anything else is project.
  answer["scope"] = server_key.starts_with("u:") ? "user" : "project";
  answer["tool"] = tool;
  return answer;
}

McpAnswer McpManager::run_call(const ProjectRef& project, const std::string& ticket, CallDecision decision) {
  // Pending to running in one step, so a cancel finds the ticket in one
  // table or the other whenever it comes.
  PendingCall call;
  // The same flag is stored in running_ for cancel_call and handed to call_tool.
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard guard(calls_mutex_);
    const auto it = tickets_.find(ticket);
    if (it == tickets_.end()) return std::unexpected("unknown_ticket");
    // The ticket is consumed before any check, so each ticket runs at most once, even when it is
    // refused.
    call = std::move(it->second);
    tickets_.erase(it);
    running_[ticket] = cancel;
  }
  // Finished removes the running entry on every return path.
  struct Finished {
    McpManager& manager;
    const std::string& ticket;
    ~Finished() {
      std::lock_guard guard(manager.calls_mutex_);
      manager.running_.erase(ticket);
    }
  } finished{*this, ticket};

  // An expired ticket, or one from another project, gets the same answer as an unknown one.
  if (expired(call.created, clock_->now()) || call.project_key != project.key) {
    return std::unexpected("unknown_ticket");
  }
  if (decision == CallDecision::automatic &&
      !(call.auto_allowed && is_allowed(project.key, call.server_key, call.tool))) {
    return std::unexpected("approval_required");
  }
  // A denial still consumes the ticket and answers null.
  if (decision == CallDecision::deny) return json(nullptr);
  // A second place, taken for the run itself; this can answer server_busy even for a ticket that
  // was prepared.
  const ServerPlace place(*this, call.server_key);
  if (!place.taken()) return std::unexpected("server_busy");
  auto slot = check_server(project, call.server_key);
  if (!slot) return std::unexpected(slot.error());
  // Cancelled while the server was being connected: nothing happens.
  if (cancel->load()) return std::unexpected("cancelled");
  const bool callable = (*slot)->locked([&](SlotState& s) {
    return std::any_of(s.tools.begin(), s.tools.end(),
                       [&](const ListedTool& t) { return t.entry.name == call.tool && t.state == ToolState::ok; });
  });
  if (!callable) return std::unexpected("tool_changed");
  // Turned off since it was prepared: the user's latest word holds.
  if (contains(disabled_tools(project.key, call.server_key), call.tool)) return std::unexpected("tool_disabled");
  if (decision == CallDecision::always) {
    // The rule is saved before the call goes out, so it stays even if the call then fails.
    if (auto added = add_allow_rule(project.key, {allow_rule_server(call.server_key), call.tool}); !added) {
      return std::unexpected(added.error());
    }
  }
  auto client = (*slot)->locked([](SlotState& s) { return s.client; });
  if (!client) return std::unexpected("not_connected");
  // The flag once more just before the call goes out: a cancel that came
  // since is never sent to the server.
  if (cancel->load()) return std::unexpected("cancelled");
  (*slot)->log("call " + call.tool);
  // The timeout is the slot's, converted by call_timeout. The cancel flag is handed to the client,
  // so a cancel can reach a call that is already sent.
  auto result = client->call_tool(call.tool, call.arguments, call_timeout((*slot)->timeout_secs()), cancel.get());
  if (!result) {
    const std::string error = client_error_text(result.error());
    (*slot)->log("call " + call.tool + " failed: " + error);
    return std::unexpected(error);
  }
  return to_json(*result);
}

// A running call is flagged, a pending ticket is dropped, and an unknown ticket has no effect.
void McpManager::cancel_call(const std::string& ticket) {
  std::lock_guard guard(calls_mutex_);
  if (const auto it = running_.find(ticket); it != running_.end()) {
    it->second->store(true);
  } else {
    tickets_.erase(ticket);
  }
}

void McpManager::cancel_all_calls() {
  std::lock_guard guard(calls_mutex_);
  // Running calls are flagged rather than removed; each run_call removes its own entry as it
  // returns.
  for (auto& [ticket, flag] : running_) flag->store(true);
  tickets_.clear();
}

void McpManager::withdraw_ticket(const std::string& ticket) {
  std::lock_guard guard(calls_mutex_);
  tickets_.erase(ticket);
}

McpManager::ServerPlace::ServerPlace(McpManager& manager, std::string key) : manager_(manager), key_(std::move(key)) {
  std::lock_guard guard(manager_.calls_mutex_);
  auto& taken = manager_.server_calls_[key_];
  // At the limit the place is not taken and nothing is counted, so the destructor has nothing to
  // undo.
  taken_ = taken < max_calls_per_server;
  if (taken_) ++taken;
}

McpManager::ServerPlace::~ServerPlace() {
  if (!taken_) return;
  std::lock_guard guard(manager_.calls_mutex_);
  const auto it = manager_.server_calls_.find(key_);
  // The entry is removed at zero, so the map holds only servers with calls under way.
  if (--it->second == 0) manager_.server_calls_.erase(it);
}

// ---- allow rules

bool McpManager::is_allowed(std::string_view project_key, std::string_view server_key, std::string_view tool) const {
  // The call is put into the same server form that rules are stored in.
  const AllowRule call{allow_rule_server(server_key), std::string(tool)};
  std::lock_guard guard(store_mutex_);
  const auto it = store_.allow.find(std::string(project_key));
  return it != store_.allow.end() && covers(it->second, call);
}

std::vector<std::string> McpManager::disabled_tools(std::string_view project_key, std::string_view server_key) const {
  std::lock_guard guard(store_mutex_);
  // For user servers, the disabled tools come from the user server with the name after "u:". For
  // project servers, they come from the project's preferences under the server's name.
  if (server_key.starts_with("u:")) {
    const std::string_view name = server_key.substr(2);
    for (const auto& server : store_.servers) {
      if (server.name == name) return server.disabled_tools;
    }
    return {};
  }
  const auto project = store_.project_prefs.find(std::string(project_key));
  if (project == store_.project_prefs.end()) return {};
  const auto prefs = project->second.find(name_in_key(server_key));
  return prefs == project->second.end() ? std::vector<std::string>{} : prefs->second.disabled_tools;
}

McpDone McpManager::add_allow_rule(const std::string& project_key, const AllowRule& rule) {
  return change_store([&](Doc& doc) {
    auto& rules = doc.allow[project_key];
    // Adding a rule that already exists leaves the list unchanged.
    if (!covers(rules, rule)) rules.push_back(rule);
  });
}

McpAnswer McpManager::allow_list() const {
  json list = json::array();
  std::lock_guard guard(store_mutex_);
  // The answer is a refusal while the store could not be read.
  if (store_unread_) return std::unexpected(store_unread_refusal(*store_unread_));
  for (const auto& [project, rules] : store_.allow) {
    for (const auto& rule : rules)
      list.push_back(json{{"project", project}, {"server", rule.server}, {"tool", rule.tool}});
  }
  return list;
}

McpDone McpManager::allow_remove(const std::string& project_key, const std::string& server, const std::string& tool) {
  return change_store([&](Doc& doc) {
    // Every matching rule is erased, then drop_empty_rule_lists is called.
    if (auto it = doc.allow.find(project_key); it != doc.allow.end()) std::erase(it->second, AllowRule{server, tool});
    drop_empty_rule_lists(doc);
  });
}

}  // namespace vexlo
