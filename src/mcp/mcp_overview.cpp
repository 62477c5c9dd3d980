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

json transport_view(const ProjectTransport& transport, const std::string& root) {
  if (const auto* http = std::get_if<ProjectHttp>(&transport)) {
    return json{{"kind", "http"}, {"url", http->url}, {"headerKeys", names_of(http->headers)}};
  }
  const auto& stdio = std::get<ProjectStdio>(transport);
  return json{{"kind", "stdio"},
              {"command", stdio.command},
              {"args", stdio.args},
              {"envKeys", names_of(stdio.env)},
              {"cwd", root}};
}

const FileEntries& entries_of(const ProjectTransport& transport) {
  if (const auto* http = std::get_if<ProjectHttp>(&transport)) return http->headers;
  return std::get<ProjectStdio>(transport).env;
}

}  // namespace

json McpManager::slot_summary(const std::shared_ptr<ServerSlot>& slot,
                              const std::vector<std::string>& disabled_tools) const {
  json summary{{"tools", json::array()},
               {"removedTools", json::array()},
               {"protocol", ""},
               {"error", nullptr},
               {"status", "stopped"},
               {"pid", nullptr}};
  if (!slot) return summary;
  slot->locked([&](SlotState& s) {
    json& tools = summary["tools"];
    for (const auto& [entry, state] : s.tools) {
      const bool disabled = std::find(disabled_tools.begin(), disabled_tools.end(), entry.name) != disabled_tools.end();
      tools.push_back(json{{"name", entry.name},
                           {"description", entry.description},
                           {"inputSchema", entry.input_schema},
                           {"schemaReplaced", entry.schema_replaced},
                           {"enabled", !disabled},
                           {"state", tool_state_text(state)}});
    }
    if (s.status == ServerStatus::connected) {
      std::lock_guard guard(store_mutex_);
      if (auto snapshot = store_.tool_snapshots.find(slot->key()); snapshot != store_.tool_snapshots.end()) {
        for (const auto& [name, hash] : snapshot->second) {
          const bool listed =
              std::any_of(s.tools.begin(), s.tools.end(), [&](const ListedTool& t) { return t.entry.name == name; });
          if (!listed) summary["removedTools"].push_back(name);
        }
      }
    }
    summary["protocol"] = s.protocol;
    if (s.error) summary["error"] = *s.error;
    summary["status"] = status_text(s.status);
    if (s.pid) summary["pid"] = *s.pid;
  });
  return summary;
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
      const Review* review = nullptr;
      if (auto p = store_.reviews.find(project.key); p != store_.reviews.end()) {
        if (auto r = p->second.find(server.name); r != p->second.end()) review = &r->second;
      }
      if (auto p = store_.project_prefs.find(project.key); p != store_.project_prefs.end()) {
        if (auto found = p->second.find(server.name); found != p->second.end()) prefs = found->second;
      }
      state = review_state_name(review, hash);
      if (state == "changed") previous = transport_view(review->def.transport, root);
    }
    const bool approved = state == "approved";
    const json summary = slot_summary(approved ? find_slot(key) : nullptr, prefs.disabled_tools);
    const bool running = approved && prefs.enabled;

    json secrets = json::array();
    for (const auto& [name, value] : entries_of(server.transport)) {
      const bool literal = value.kind == FileValue::Kind::literal;
      secrets.push_back(json{{"key", name}, {"set", literal || is_secret_set(key, name)}, {"fromFile", literal}});
    }
    servers.push_back(json{{"key", key},
                           {"scope", "project"},
                           {"name", server.name},
                           {"transport", transport_view(server.transport, root)},
                           {"enabled", prefs.enabled},
                           {"status", running ? summary["status"] : json("stopped")},
                           {"error", running ? summary["error"] : json(nullptr)},
                           {"review", state},
                           {"defHash", hash},
                           {"previous", std::move(previous)},
                           {"tools", summary["tools"]},
                           {"removedTools", summary["removedTools"]},
                           {"secrets", std::move(secrets)},
                           {"timeoutSecs", project_server_timeout_secs},
                           {"protocol", summary["protocol"]},
                           {"pid", summary["pid"]}});
  }
  return file_status;
}

json McpManager::overview(const std::optional<ProjectRef>& project) const {
  json servers = json::array();
  const std::string home = simplify_path(options_.home);
  for (const auto& server : store().servers) {
    const std::string key = user_server_key(server.name);
    const json summary = slot_summary(find_slot(key), server.disabled_tools);
    json secrets = json::array();
    for (const auto& name : secret_keys(server.transport)) {
      secrets.push_back(json{{"key", name}, {"set", is_secret_set(key, name)}, {"fromFile", false}});
    }
    servers.push_back(json{{"key", key},
                           {"scope", "user"},
                           {"name", server.name},
                           {"transport", transport_view(server.transport, home)},
                           {"enabled", server.enabled},
                           {"status", server.enabled ? summary["status"] : json("stopped")},
                           {"error", server.enabled ? summary["error"] : json(nullptr)},
                           {"review", nullptr},
                           {"defHash", nullptr},
                           {"previous", nullptr},
                           {"tools", summary["tools"]},
                           {"removedTools", summary["removedTools"]},
                           {"secrets", std::move(secrets)},
                           {"timeoutSecs", server.timeout_secs},
                           {"protocol", summary["protocol"]},
                           {"pid", summary["pid"]}});
  }
  json file_status{{"present", false}, {"error", nullptr}, {"invalid", json::array()}};
  if (project) file_status = project_overview(*project, servers);
  return json{{"servers", std::move(servers)}, {"projectFile", std::move(file_status)}};
}

}  // namespace vexlo
