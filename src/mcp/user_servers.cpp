// The user's own servers (added, edited, removed) and the secret values of
// every server. No server starts here: a changed server is stopped and the
// next ensure starts it from what was saved.
#include <algorithm>
#include <set>

#include "base/text.h"
#include "mcp/mcp_manager.h"

namespace vexlo {
namespace {

// At most 32 user servers. Only adding a server is checked against this, so editing one of 32
// saved servers still succeeds.
constexpr std::size_t max_user_servers = 32;
constexpr std::uint64_t min_timeout_secs = 5;
constexpr std::uint64_t max_timeout_secs = 600;
constexpr std::size_t max_disabled_tools = 500;
constexpr std::size_t max_secret_keys = 64;

// A command with a separator must be absolute: on Linux, start at the root.
bool relative_command(std::string_view command) {
  // Examples: "bin/tool" has a separator and does not start at the root, so it is refused. "tool"
  // has none and passes, and so does "/usr/bin/tool". A backslash counts as a separator as well.
  return command.find_first_of("/\\") != std::string_view::npos && !command.starts_with('/');
}

// The rules a user server is saved under, in order; the secrets sent with it
// must be values of its own keys.
McpDone check_user_server(const UserServer& server, const std::map<std::string, std::string>& secrets) {
  if (!check_server_name(server.name)) return std::unexpected("invalid_name");
  if (server.timeout_secs < min_timeout_secs || server.timeout_secs > max_timeout_secs) {
    return std::unexpected("invalid_timeout");
  }
  if (server.disabled_tools.size() > max_disabled_tools) return std::unexpected("invalid_tools");
  const bool http = std::holds_alternative<HttpConfig>(server.transport);
  if (http) {
    if (auto url = check_url(std::get<HttpConfig>(server.transport).url); !url) return std::unexpected(url.error());
  } else {
    const auto& stdio = std::get<StdioConfig>(server.transport);
    if (auto ok = check_command(stdio.command); !ok) return ok;
    if (relative_command(stdio.command)) return std::unexpected("relative_command");
    if (auto ok = check_args(stdio.args); !ok) return ok;
  }
  // Key names are checked by transport: an HTTP server's keys must be header names, a stdio
  // server's keys placeholder names. Two keys differing only in ASCII case, such as Token and
  // token, are refused as duplicates.
  const auto& keys = secret_keys(server.transport);
  if (keys.size() > max_secret_keys) return std::unexpected("invalid_keys");
  std::set<std::string> seen;
  for (const auto& key : keys) {
    if (!(http ? check_header_name(key) : is_placeholder_name(key))) return std::unexpected("invalid_key: " + key);
    if (!seen.insert(ascii_lower(key)).second) return std::unexpected("duplicate_key: " + key);
  }
  // Each sent secret must name one of the keys exactly (this lookup is case-sensitive). Its value
  // must pass check_value_text, checked as a header value when the server is HTTP.
  for (const auto& [name, value] : secrets) {
    if (std::find(keys.begin(), keys.end(), name) == keys.end()) return std::unexpected("invalid_key: " + name);
    if (auto ok = check_value_text(value, http); !ok) return ok;
  }
  return {};
}

// Writes a secret's value; an empty value deletes it.
McpDone store_secret(McpManager& manager, const std::string& key, const std::string& name, const std::string& value) {
  // An empty value goes to delete_secret, whose result is not looked at, so clearing a secret
  // always reports success.
  if (value.empty()) {
    manager.delete_secret(key, name);
    return {};
  }
  return manager.set_secret(key, name, value);
}

}  // namespace

McpDone McpManager::save_user_server(const UserServer& server, const std::map<std::string, std::string>& secrets,
                                     const std::optional<std::string>& editing) {
  // Rules that need only the server and its secrets run before the store is touched. Rename, taken
  // name and count need the stored list and are checked inside edit_store.
  if (auto ok = check_user_server(server, secrets); !ok) return ok;
  std::vector<std::string> old_keys;
  auto saved = edit_store([&](Doc& doc) -> McpDone {
    if (editing) {
      if (server.name != *editing) return std::unexpected("rename_unsupported");
      const auto stored =
          std::find_if(doc.servers.begin(), doc.servers.end(), [&](const UserServer& s) { return s.name == *editing; });
      if (stored == doc.servers.end()) return std::unexpected("not_found");
      // The old key list is taken inside the edit, from the stored entry being replaced, so that
      // stale secrets can be cleaned up after the store is saved.
      old_keys = secret_keys(stored->transport);
      UserServer replaced = server;
      replaced.disabled_tools = std::move(stored->disabled_tools);  // the switches stay the user's
      *stored = std::move(replaced);
      return {};
    }
    // Names are unique ignoring ASCII case: with "Docs" saved, adding "docs" fails with
    // duplicate_name. This is checked before the count limit.
    const std::string lower = ascii_lower(server.name);
    if (std::any_of(doc.servers.begin(), doc.servers.end(),
                    [&](const UserServer& s) { return ascii_lower(s.name) == lower; })) {
      return std::unexpected("duplicate_name");
    }
    if (doc.servers.size() >= max_user_servers) return std::unexpected("too_many_servers");
    doc.servers.push_back(server);
    return {};
  });
  if (!saved) return saved;

  const std::string key = user_server_key(server.name);
  const auto& new_keys = secret_keys(server.transport);
  // Secrets of keys the edited server no longer has are deleted. For example, old keys {A, B} and
  // new keys {B, C} delete only A.
  for (const auto& name : old_keys) {
    if (std::find(new_keys.begin(), new_keys.end(), name) == new_keys.end()) delete_secret(key, name);
  }
  // Secrets are written only after the store is saved. The first failing write returns its error,
  // with the server already saved and any earlier secrets already written.
  for (const auto& [name, value] : secrets) {
    if (auto written = store_secret(*this, key, name, value); !written) return written;
  }
  drop_slot(key);
  return {};
}

McpDone McpManager::remove_user_server(const std::string& name) {
  const std::string key = user_server_key(name);
  std::vector<std::string> keys;
  // The server, its tool snapshot and every project's allow rules naming its key all go in one
  // edit, and rule lists left empty are dropped.
  auto removed = edit_store([&](Doc& doc) -> McpDone {
    const auto stored =
        std::find_if(doc.servers.begin(), doc.servers.end(), [&](const UserServer& s) { return s.name == name; });
    if (stored == doc.servers.end()) return std::unexpected("not_found");
    keys = secret_keys(stored->transport);
    doc.servers.erase(stored);
    doc.tool_snapshots.erase(key);
    for (auto& [project, rules] : doc.allow) {
      std::erase_if(rules, [&](const AllowRule& rule) { return rule.server == key; });
    }
    drop_empty_rule_lists(doc);
    return {};
  });
  if (!removed) return removed;
  drop_slot(key);
  for (const auto& secret : keys) delete_secret(key, secret);
  return {};
}

McpDone McpManager::set_server_secret(const std::optional<ProjectRef>& project, const std::string& key,
                                      const std::string& name, const std::string& value) {
  bool header = false;
  // There are two kinds of key: "u:" followed by a name means a user server in the store, and
  // anything else means a server in the given project's file.
  if (key.starts_with("u:")) {
    // The store lock covers only the lookup; the value check and the write below run without it.
    std::lock_guard guard(store_mutex_);
    if (store_unread_) return std::unexpected(store_unread_refusal(*store_unread_));
    const std::string_view server_name = std::string_view(key).substr(2);
    const auto stored = std::find_if(store_.servers.begin(), store_.servers.end(),
                                     [&](const UserServer& s) { return s.name == server_name; });
    if (stored == store_.servers.end()) return std::unexpected("not_found");
    const auto& keys = secret_keys(stored->transport);
    if (std::find(keys.begin(), keys.end(), name) == keys.end()) return std::unexpected("invalid_key: " + name);
    header = std::holds_alternative<HttpConfig>(stored->transport);
  } else {
    if (!project) return std::unexpected("no_project");
    // A project key must start with this project's own prefix, and the server name is whatever
    // follows it.
    const std::string prefix = project_server_key(project->key, "");
    if (!key.starts_with(prefix)) return std::unexpected("not_found");
    const ProjectFile file = read_project_file(project->root);
    if (!file.present) return std::unexpected("no_project_file");
    if (file.error) return std::unexpected(*file.error);
    const std::string_view server_name = std::string_view(key).substr(prefix.size());
    const auto& servers = file.definitions.servers;
    const auto server =
        std::find_if(servers.begin(), servers.end(), [&](const ProjectServer& s) { return s.name == server_name; });
    if (server == servers.end()) return std::unexpected("not_found");
    header = std::holds_alternative<ProjectHttp>(server->transport);
    const FileEntries& entries = file_entries(server->transport);
    const auto entry = entries.find(name);
    // Only an entry declared as a placeholder in the project file can take a secret; a fixed value
    // under that name is refused.
    if (entry == entries.end() || entry->second.kind != FileValue::Kind::placeholder) {
      return std::unexpected("invalid_key: " + name);
    }
  }
  if (auto ok = check_value_text(value, header); !ok) return ok;
  if (auto written = store_secret(*this, key, name, value); !written) return written;
  // After a successful write the server is stopped, so its next start reads the new value.
  stop_server(key);
  return {};
}

}  // namespace vexlo
