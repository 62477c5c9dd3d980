// The page's view of the servers: only reads, copying what it answers.
#include <algorithm>

#include "mcp/config/definition_hash.h"
#include "mcp/mcp_manager.h"

namespace vexlo {
namespace {

template <class Map>
json names_of(const Map& entries) {
  json names = json::array();
  for (const auto& [name, value] : entries) names.push_back(name);
  return names;
}

// The transport as the overview shows it.
json transport_view(const TransportConfig& transport, const std::string& home) {
  if (const auto* http = std::get_if<HttpConfig>(&transport)) {
    return json{{"kind", "http"}, {"url", http->url}, {"headerKeys", http->header_keys}};
  }
  const auto& stdio = std::get<StdioConfig>(transport);
  return json{
      {"kind", "stdio"}, {"command", stdio.command}, {"args", stdio.args}, {"envKeys", stdio.env_keys}, {"cwd", home}};
}

// A project server's view also shows the values of its entries (literals as
// written, placeholders by name), so that the user sees what is approved.
json transport_view(const ProjectTransport& transport, const std::string& root) {
  if (const auto* http = std::get_if<ProjectHttp>(&transport)) {
    return json{{"kind", "http"},
                {"url", http->url},
                {"headerKeys", names_of(http->headers)},
                {"headers", to_json(http->headers)}};
  }
  const auto& stdio = std::get<ProjectStdio>(transport);
  return json{{"kind", "stdio"}, {"command", stdio.command}, {"args", stdio.args}, {"envKeys", names_of(stdio.env)},
              {"cwd", root},     {"env", to_json(stdio.env)}};
}

// What every server's overview has, without its slot's part; review, defHash
// and previous are a user server's (null).
json server_item(const std::string& key, std::string_view scope, const std::string& name, json transport, bool enabled,
                 json secrets, std::uint64_t timeout_secs) {
  json item = json::object();
  item["key"] = key;
  item["scope"] = scope;
  item["name"] = name;
  item["transport"] = std::move(transport);
  item["enabled"] = enabled;
  item["review"] = nullptr;
  item["defHash"] = nullptr;
  item["previous"] = nullptr;
  item["secrets"] = std::move(secrets);
  item["timeoutSecs"] = timeout_secs;
  return item;
}

}  // namespace

void McpManager::slot_summary(const std::shared_ptr<ServerSlot>& slot, const std::vector<std::string>& disabled_tools,
                              bool show_status, json& server) const {
  json tools = json::array();
  json removed = json::array();
  json protocol = "";
  json error = nullptr;
  json status = "stopped";
  json pid = nullptr;
  if (slot) {
    slot->locked([&](SlotState& s) {
      for (const auto& [entry, state] : s.tools) {
        json tool = json::object();
        tool["name"] = entry.name;
        tool["description"] = entry.description;
        tool["inputSchema"] = entry.input_schema;
        tool["schemaReplaced"] = entry.schema_replaced;
        tool["enabled"] = std::find(disabled_tools.begin(), disabled_tools.end(), entry.name) == disabled_tools.end();
        tool["state"] = tool_state_text(state);
        tool["hash"] = entry.hash;
        tools.push_back(std::move(tool));
      }
      if (s.status == ServerStatus::connected) {
        std::lock_guard guard(store_mutex_);
        if (auto snapshot = store_.tool_snapshots.find(slot->key()); snapshot != store_.tool_snapshots.end()) {
          for (const auto& [name, hash] : snapshot->second) {
            const bool listed =
                std::any_of(s.tools.begin(), s.tools.end(), [&](const ListedTool& t) { return t.entry.name == name; });
            if (!listed) removed.push_back(name);
          }
        }
      }
      protocol = s.protocol;
      if (s.error) error = *s.error;
      status = status_text(s.status);
      if (s.pid) pid = *s.pid;
    });
  }
  server["status"] = show_status ? std::move(status) : json("stopped");
  server["error"] = show_status ? std::move(error) : json(nullptr);
  server["tools"] = std::move(tools);
  server["removedTools"] = std::move(removed);
  server["protocol"] = std::move(protocol);
  server["pid"] = std::move(pid);
}

json McpManager::project_overview(const ProjectRef& project, json& servers) const {
  json file_status{{"present", false}, {"error", nullptr}, {"invalid", json::array()}};
  const ProjectFile file = read_project_file(project.root);
  if (!file.present) return file_status;
  file_status["present"] = true;
  if (file.error) {
    file_status["error"] = *file.error;
    return file_status;
  }
  for (const auto& invalid : file.definitions.invalid) {
    file_status["invalid"].push_back(json{{"name", invalid.name}, {"error", invalid.error}});
  }
  const std::string root = simplify_path(project.root);
  for (const auto& server : file.definitions.servers) {
    const std::string key = project_server_key(project.key, server.name);
    const std::string hash = definition_hash(server);
    std::string state;
    ProjectPrefs prefs;
    json previous = nullptr;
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

    json secrets = json::array();
    for (const auto& [name, value] : file_entries(server.transport)) {
      const bool literal = value.kind == FileValue::Kind::literal;
      secrets.push_back(json{{"key", name}, {"set", literal || is_secret_set(key, name)}, {"fromFile", literal}});
    }
    json item = server_item(key, "project", server.name, transport_view(server.transport, root), prefs.enabled,
                            std::move(secrets), project_server_timeout_secs);
    item["review"] = state;
    item["defHash"] = hash;
    item["previous"] = std::move(previous);
    slot_summary(approved ? find_slot(key) : nullptr, prefs.disabled_tools, approved && prefs.enabled, item);
    servers.push_back(std::move(item));
  }
  return file_status;
}

json McpManager::overview(const std::optional<ProjectRef>& project) const {
  json servers = json::array();
  const std::string home = simplify_path(options_.home);
  for (const auto& server : user_servers()) {
    const std::string key = user_server_key(server.name);
    json secrets = json::array();
    for (const auto& name : secret_keys(server.transport)) {
      secrets.push_back(json{{"key", name}, {"set", is_secret_set(key, name)}, {"fromFile", false}});
    }
    json item = server_item(key, "user", server.name, transport_view(server.transport, home), server.enabled,
                            std::move(secrets), server.timeout_secs);
    slot_summary(find_slot(key), server.disabled_tools, server.enabled, item);
    servers.push_back(std::move(item));
  }
  json file_status{{"present", false}, {"error", nullptr}, {"invalid", json::array()}};
  if (project) file_status = project_overview(*project, servers);
  return json{{"servers", std::move(servers)}, {"projectFile", std::move(file_status)}};
}

}  // namespace vexlo
