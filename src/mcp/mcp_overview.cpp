// The page's view of the servers: only reads, copying what it answers.
#include <algorithm>
#include <set>

#include "base/hash.h"
#include "mcp/config/definition_hash.h"
#include "mcp/mcp_manager.h"

namespace vexlo {
namespace {

// How many names of the tools a server no longer lists a record shows.
constexpr std::size_t removed_tools_shown = 20;

template <class Map>
ordered_json names_of(const Map& entries) {
  ordered_json names = ordered_json::array();
  for (const auto& [name, value] : entries) names.push_back(name);
  return names;
}

// The transport as the overview shows it: {kind, url, headerKeys} or
// {kind, command, args, envKeys, cwd}, in that order.
ordered_json transport_view(const TransportConfig& transport, const std::string& home) {
  ordered_json view = ordered_json::object();
  if (const auto* http = std::get_if<HttpConfig>(&transport)) {
    view["kind"] = "http";
    view["url"] = http->url;
    view["headerKeys"] = http->header_keys;
    return view;
  }
  const auto& stdio = std::get<StdioConfig>(transport);
  view["kind"] = "stdio";
  view["command"] = stdio.command;
  view["args"] = stdio.args;
  view["envKeys"] = stdio.env_keys;
  view["cwd"] = home;
  return view;
}

// A project server's view also shows the values of its entries (literals as
// written, placeholders by name), so that the user sees what is approved;
// they follow the members every view has.
ordered_json transport_view(const ProjectTransport& transport, const std::string& root) {
  ordered_json view = ordered_json::object();
  if (const auto* http = std::get_if<ProjectHttp>(&transport)) {
    view["kind"] = "http";
    view["url"] = http->url;
    view["headerKeys"] = names_of(http->headers);
    view["headers"] = to_json(http->headers);
    return view;
  }
  const auto& stdio = std::get<ProjectStdio>(transport);
  view["kind"] = "stdio";
  view["command"] = stdio.command;
  view["args"] = stdio.args;
  view["envKeys"] = names_of(stdio.env);
  view["cwd"] = root;
  view["env"] = to_json(stdio.env);
  return view;
}

ordered_json secret_status(const std::string& name, bool set, bool from_file) {
  ordered_json status = ordered_json::object();
  status["key"] = name;
  status["set"] = set;
  status["fromFile"] = from_file;
  return status;
}

// One server's overview with every member in its place: those of its slot
// stopped with nothing (slot_summary fills them in), review, defHash and
// previous a user server's (null).
ordered_json server_item(const std::string& key, std::string_view scope, const std::string& name,
                         ordered_json transport, bool enabled, ordered_json secrets, std::uint64_t timeout_secs) {
  ordered_json item = ordered_json::object();
  item["key"] = key;
  item["scope"] = scope;
  item["name"] = name;
  item["transport"] = std::move(transport);
  item["enabled"] = enabled;
  item["status"] = "stopped";
  item["error"] = nullptr;
  item["review"] = nullptr;
  item["defHash"] = nullptr;
  item["previous"] = nullptr;
  item["tools"] = ordered_json::array();
  item["toolsRev"] = "";
  item["toolCounts"] = nullptr;
  item["removedTools"] = ordered_json::array();
  item["removedCount"] = 0;
  item["secrets"] = std::move(secrets);
  item["timeoutSecs"] = timeout_secs;
  item["protocol"] = "";
  item["pid"] = nullptr;
  item["toolsCut"] = nullptr;
  return item;
}

bool tool_enabled(const std::vector<std::string>& disabled_tools, const std::string& name) {
  return std::find(disabled_tools.begin(), disabled_tools.end(), name) == disabled_tools.end();
}

// The rev of a tool list as the page shows it: 32 hex digits of SHA-256 over
// each tool's name, fingerprint, state and switch (a server cannot make two
// lists that share one).
std::string tools_rev(const std::vector<ListedTool>& tools, const std::vector<std::string>& disabled_tools) {
  std::string bytes;
  for (const auto& [entry, state] : tools) {
    const bool enabled = tool_enabled(disabled_tools, entry.name);
    bytes += entry.name + '\0' + entry.hash + '\0' + std::string(tool_state_text(state)) + (enabled ? "\1" : "\0");
  }
  return sha256_hex(bytes).substr(0, 32);
}

// The tools of a list as the page shows them, in the order it reads them.
ordered_json tool_list_json(const std::vector<ListedTool>& tools, const std::vector<std::string>& disabled_tools) {
  ordered_json list = ordered_json::array();
  for (const auto& [entry, state] : tools) {
    ordered_json tool = ordered_json::object();
    tool["name"] = entry.name;
    tool["description"] = entry.description;
    tool["inputSchema"] = entry.input_schema;
    tool["schemaReplaced"] = entry.schema_replaced;
    tool["enabled"] = tool_enabled(disabled_tools, entry.name);
    tool["state"] = tool_state_text(state);
    tool["hash"] = entry.hash;
    list.push_back(std::move(tool));
  }
  return list;
}

// {listed, offered, awaiting}: the tools listed, those on and unchanged since
// approved (offered to the model), and those that differ from what the user
// approved.
ordered_json tool_counts(const std::vector<ListedTool>& tools, const std::vector<std::string>& disabled_tools) {
  std::size_t offered = 0;
  std::size_t awaiting = 0;
  for (const auto& [entry, state] : tools) {
    if (state != ToolState::ok) {
      ++awaiting;
    } else if (tool_enabled(disabled_tools, entry.name)) {
      ++offered;
    }
  }
  ordered_json counts = ordered_json::object();
  counts["listed"] = tools.size();
  counts["offered"] = offered;
  counts["awaiting"] = awaiting;
  return counts;
}

ordered_json file_status(bool present, const std::optional<std::string>& error) {
  ordered_json status = ordered_json::object();
  status["present"] = present;
  status["error"] = error ? ordered_json(*error) : ordered_json(nullptr);
  status["invalid"] = ordered_json::array();
  return status;
}

}  // namespace

void McpManager::slot_summary(const std::shared_ptr<ServerSlot>& slot, const std::vector<std::string>& disabled_tools,
                              bool show_status, const ToolsShown& shown, ordered_json& server) const {
  ordered_json tools = ordered_json::array();
  // Without a slot the list is empty; with one, its rev is made under its lock.
  std::string rev = slot ? std::string() : tools_rev({}, disabled_tools);
  ordered_json counts = tool_counts({}, disabled_tools);
  ordered_json removed = ordered_json::array();
  std::size_t removed_count = 0;
  ordered_json protocol = "";
  ordered_json error = nullptr;
  ordered_json status = "stopped";
  ordered_json pid = nullptr;
  ordered_json cut = nullptr;
  if (slot) {
    slot->locked([&](SlotState& s) {
      rev = tools_rev(s.tools, disabled_tools);
      counts = tool_counts(s.tools, disabled_tools);
      const auto held = shown.known.find(slot->key());
      // The page holds this list already, or asks for none: nothing of it is copied.
      if (held != shown.known.end() && held->second == rev) tools = nullptr;
      if (shown.lists && !tools.is_null()) tools = tool_list_json(s.tools, disabled_tools);
      if (s.status == ServerStatus::connected) {
        std::set<std::string_view> listed;
        for (const auto& tool : s.tools) listed.insert(tool.entry.name);
        std::lock_guard guard(store_mutex_);
        if (auto snapshot = store_.tool_snapshots.find(slot->key()); snapshot != store_.tool_snapshots.end()) {
          for (const auto& [name, hash] : snapshot->second) {
            if (listed.contains(name)) continue;
            // Every poll carries these: a server that drops its whole list
            // sends a few names and how many there are.
            if (removed.size() < removed_tools_shown) removed.push_back(name);
            ++removed_count;
          }
        }
      }
      protocol = s.protocol;
      if (s.error) error = *s.error;
      status = status_text(s.status);
      if (s.pid) pid = *s.pid;
      if (s.tools_cut != SlotState::ToolsCut::none) cut = s.tools_cut == SlotState::ToolsCut::all ? "all" : "server";
    });
  }
  // Each member is already in its place: assigning keeps the order.
  server["status"] = show_status ? std::move(status) : ordered_json("stopped");
  server["error"] = show_status ? std::move(error) : ordered_json(nullptr);
  if (shown.lists) {
    server["tools"] = std::move(tools);
  } else {
    server.erase("tools");
  }
  server["toolsRev"] = std::move(rev);
  server["toolCounts"] = std::move(counts);
  server["removedTools"] = std::move(removed);
  server["removedCount"] = removed_count;
  server["protocol"] = std::move(protocol);
  server["pid"] = std::move(pid);
  server["toolsCut"] = std::move(cut);
}

ordered_json McpManager::project_overview(const ProjectRef& project, const ToolsShown& shown,
                                          ordered_json& servers) const {
  const ProjectFile file = read_project_file(project.root);
  if (!file.present) return file_status(false, std::nullopt);
  ordered_json status = file_status(true, file.error);
  if (file.error) return status;
  for (const auto& invalid : file.definitions.invalid) {
    ordered_json entry = ordered_json::object();
    entry["name"] = invalid.name;
    entry["error"] = invalid.error;
    status["invalid"].push_back(std::move(entry));
  }
  const std::string root = simplify_path(project.root);
  for (const auto& server : file.definitions.servers) {
    const std::string key = project_server_key(project.key, server.name);
    if (shown.only && *shown.only != key) continue;
    const std::string hash = definition_hash(server);
    std::string state;
    ProjectPrefs prefs;
    ordered_json previous = nullptr;
    {
      std::lock_guard guard(store_mutex_);
      const Review* review = find_review(store_, project.key, server.name);
      if (auto p = store_.project_prefs.find(project.key); p != store_.project_prefs.end()) {
        if (auto found = p->second.find(server.name); found != p->second.end()) prefs = found->second;
      }
      state = review_state_name(review, hash);
      if (state == "changed") previous = transport_view(review->def.transport, root);
    }
    const bool approved = state == "approved";

    ordered_json secrets = ordered_json::array();
    for (const auto& [name, value] : file_entries(server.transport)) {
      const bool literal = value.kind == FileValue::Kind::literal;
      secrets.push_back(secret_status(name, literal || is_secret_set(key, name), literal));
    }
    ordered_json item = server_item(key, "project", server.name, transport_view(server.transport, root), prefs.enabled,
                                    std::move(secrets), project_server_timeout_secs);
    item["review"] = state;
    item["defHash"] = hash;
    item["previous"] = std::move(previous);
    slot_summary(approved ? find_slot(key) : nullptr, prefs.disabled_tools, approved && prefs.enabled, shown, item);
    servers.push_back(std::move(item));
  }
  return status;
}

ordered_json McpManager::overview(const std::optional<ProjectRef>& project, const ToolsShown& shown) const {
  std::vector<UserServer> users;
  std::optional<std::string> store_error;
  std::optional<std::filesystem::path> kept_aside;
  {
    std::lock_guard guard(store_mutex_);
    users = store_.servers;
    store_error = store_unread_;
    kept_aside = store_kept_aside_;
  }
  ordered_json servers = ordered_json::array();
  const std::string home = simplify_path(options_.home);
  for (const auto& server : users) {
    const std::string key = user_server_key(server.name);
    if (shown.only && *shown.only != key) continue;
    ordered_json secrets = ordered_json::array();
    for (const auto& name : secret_keys(server.transport)) {
      secrets.push_back(secret_status(name, is_secret_set(key, name), false));
    }
    ordered_json item = server_item(key, "user", server.name, transport_view(server.transport, home), server.enabled,
                                    std::move(secrets), server.timeout_secs);
    slot_summary(find_slot(key), server.disabled_tools, server.enabled, shown, item);
    servers.push_back(std::move(item));
  }
  ordered_json file = project ? project_overview(*project, shown, servers) : file_status(false, std::nullopt);
  ordered_json overview = ordered_json::object();
  overview["servers"] = std::move(servers);
  overview["projectFile"] = std::move(file);
  overview["storeError"] = store_error ? ordered_json(*store_error) : ordered_json(nullptr);
  // Where a document holding members this version does not keep went before
  // a save replaced it.
  overview["storeKeptAside"] = kept_aside ? ordered_json(kept_aside->string()) : ordered_json(nullptr);
  return overview;
}

std::expected<ordered_json, std::string> McpManager::tool_list(const std::optional<ProjectRef>& project,
                                                               const std::string& key,
                                                               const std::optional<std::string>& known) const {
  ToolsShown shown{.lists = true, .known = {}, .only = key};
  if (known) shown.known.emplace(key, *known);
  ordered_json found = overview(project, shown);
  auto& servers = found["servers"];
  if (servers.empty()) return std::unexpected("not_found");
  auto& server = servers.front();
  ordered_json answer = ordered_json::object();
  answer["key"] = key;
  answer["toolsRev"] = std::move(server["toolsRev"]);
  answer["tools"] = std::move(server["tools"]);
  return answer;
}

}  // namespace vexlo
