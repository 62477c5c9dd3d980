// Launch descriptions of wanted servers, and which servers are wanted.
#include "mcp/config/definition_hash.h"
#include "mcp/mcp_manager.h"

namespace vexlo {

// Builds a user server's launch description. Secrets are looked up under the key that
// user_server_key gives for the server's name, and the first bad URL, unresolvable command or
// absent secret ends the build with that error.
SpecOrError McpManager::user_launch_spec(const UserServer& server) const {
  const std::string key = user_server_key(server.name);
  if (const auto* http = std::get_if<HttpConfig>(&server.transport)) {
    auto url = check_url(http->url);
    if (!url) return std::unexpected(url.error());
    // Headers are appended one by one in header_keys order, so a repeated key gives a repeated
    // header.
    HttpLaunchSpec spec{url->href, {}};
    for (const auto& name : http->header_keys) {
      auto value = get_secret(key, name);
      // A secret absent from the store fails the whole spec and names its key, e.g.
      // "missing_secret: Authorization".
      if (!value) return std::unexpected("missing_secret: " + name);
      // Other programs can write the keyring: a value that would break the
      // request is refused like a project file's.
      if (!check_value_text(*value, true)) return std::unexpected("invalid_secret");
      spec.headers.emplace_back(name, std::move(*value));
    }
    return spec;
  }
  const auto& stdio = std::get<StdioConfig>(server.transport);
  // No project root is passed here, unlike project_launch_spec, which passes project.root.
  auto program = resolve_program(stdio.command, std::nullopt, options_.path_env);
  if (!program) return std::unexpected(program.error());
  std::map<std::string, std::string> own;  // byte order of names; a repeated name once
  for (const auto& name : stdio.env_keys) {
    auto value = get_secret(key, name);
    if (!value) return std::unexpected("missing_secret: " + name);
    // For a repeated env key, insert_or_assign keeps the later value. Env values, unlike header
    // values, are not run through check_value_text.
    own.insert_or_assign(name, std::move(*value));
  }
  // The user's entries are combined with the manager's environment by server_environment. The last
  // argument is options_.home here and project.root for project servers.
  return StdioLaunchSpec{std::move(*program), stdio.args,
                         server_environment(options_.environment, EnvPairs(own.begin(), own.end())), options_.home};
}

// Builds a project server's launch description from its file definition. Each header or env value
// is resolved through resolve_file_value under this project's server key, and the first failure is
// returned as the error.
SpecOrError McpManager::project_launch_spec(const ProjectRef& project, const ProjectServer& server) const {
  const std::string key = project_server_key(project.key, server.name);
  // Serves both headers and env. Entries arrive in the map's ascending name order, and only header
  // values are checked with check_value_text after resolving.
  auto resolve_all = [&](const FileEntries& entries, bool headers) -> std::expected<EnvPairs, std::string> {
    EnvPairs out;
    for (const auto& [name, value] : entries) {
      auto text = resolve_file_value(key, name, value);
      if (!text) return std::unexpected(text.error());
      if (headers) {
        if (auto ok = check_value_text(*text, true); !ok) return std::unexpected(ok.error());
      }
      out.emplace_back(name, std::move(*text));
    }
    return out;
  };
  if (const auto* http = std::get_if<ProjectHttp>(&server.transport)) {
    auto url = check_url(http->url);
    if (!url) return std::unexpected(url.error());
    auto headers = resolve_all(http->headers, true);
    if (!headers) return std::unexpected(headers.error());
    return HttpLaunchSpec{url->href, std::move(*headers)};
  }
  const auto& stdio = std::get<ProjectStdio>(server.transport);
  auto program = resolve_program(stdio.command, project.root, options_.path_env);
  if (!program) return std::unexpected(program.error());
  auto env = resolve_all(stdio.env, false);
  if (!env) return std::unexpected(env.error());
  return StdioLaunchSpec{std::move(*program), stdio.args, server_environment(options_.environment, *env), project.root};
}

// Returns a slot identity only when the stored review is approved for exactly this definition's
// hash and the project prefs do not switch the server off. The timeout is always
// project_server_timeout_secs.
std::optional<SlotIdentity> McpManager::wanted_project_server(const ProjectRef& project,
                                                              const ProjectServer& server) const {
  const std::string hash = definition_hash(server);
  std::lock_guard guard(store_mutex_);
  // review_state_name gives "approved" only for a stored review with a matching hash and approved
  // true. No review, a changed hash or a decline all return nothing.
  if (review_state_name(find_review(store_, project.key, server.name), hash) != "approved") return std::nullopt;
  // A server with no prefs entry in this project counts as enabled.
  if (auto p = store_.project_prefs.find(project.key); p != store_.project_prefs.end()) {
    if (auto prefs = p->second.find(server.name); prefs != p->second.end() && !prefs->second.enabled) {
      return std::nullopt;
    }
  }
  return SlotIdentity{hash, project_server_timeout_secs};
}

// Maps a slot key to what should run in it. Keys starting "u:" name a user server; other keys must
// start with this project's server-key prefix. Any other key, or a disabled or unapproved server,
// gives nothing.
std::optional<WantedDefinition> McpManager::wanted_definition(std::string_view key,
                                                              const std::optional<ProjectRef>& project) const {
  if (key.starts_with("u:")) {
    // For "u:files" the name is "files". The first stored server with that name that is also
    // enabled wins.
    const std::string_view name = key.substr(2);
    std::lock_guard guard(store_mutex_);
    for (const auto& server : store_.servers) {
      if (server.name == name && server.enabled) {
        return WantedDefinition{SlotIdentity{server_identity(server), server.timeout_secs}, server};
      }
    }
    return std::nullopt;
  }
  // Without a project, only "u:" keys can be wanted.
  if (!project) return std::nullopt;
  // project_server_key with an empty name yields the prefix shared by every server key of this
  // project.
  const std::string prefix = project_server_key(project->key, "");
  if (!key.starts_with(prefix)) return std::nullopt;
  const std::string_view name = key.substr(prefix.size());
  // One reading gives both the hash checked against the review and what is launched.
  const ProjectFile file = read_project_file(project->root);
  // A missing, unreadable or malformed .mcp.json means no project server is wanted.
  if (!file.usable()) return std::nullopt;
  for (const auto& server : file.definitions.servers) {
    if (server.name != name) continue;
    auto identity = wanted_project_server(*project, server);
    // The first definition with the matching name decides: if it is not wanted, the search stops
    // instead of trying later entries.
    if (!identity) return std::nullopt;
    return WantedDefinition{std::move(*identity), server};
  }
  return std::nullopt;
}

// Does the same work as wanted_definition, including reading the project file for project keys,
// but returns only the identity.
std::optional<SlotIdentity> McpManager::wanted_server(std::string_view key,
                                                      const std::optional<ProjectRef>& project) const {
  auto wanted = wanted_definition(key, project);
  if (!wanted) return std::nullopt;
  return std::move(wanted->identity);
}

// Dispatches on the definition kind. For a project definition, project must hold a value, since it
// is dereferenced without a check.
SpecOrError McpManager::launch_spec(const WantedDefinition& wanted, const std::optional<ProjectRef>& project) const {
  if (const auto* user = std::get_if<UserServer>(&wanted.definition)) return user_launch_spec(*user);
  return project_launch_spec(*project, std::get<ProjectServer>(wanted.definition));
}

}  // namespace vexlo
