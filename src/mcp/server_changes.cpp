// The user's switches and decisions on servers: turning a server or one of
// its tools on and off, the review of a project server's definition, and the
// acceptance of a server's changed tool list.
#include <algorithm>

#include "mcp/client/tools.h"
#include "mcp/config/definition_hash.h"
#include "mcp/mcp_manager.h"

namespace vexlo {
namespace {

// A server's switches in the document: a user server's own, or the
// preferences of a project server (created with their defaults).
struct Switches {
  bool* enabled = nullptr;
  std::vector<std::string>* disabled_tools = nullptr;
};

// Keys that start with "u:" name a user server by the rest of the key, so "u:files" finds the
// server named "files". Any other key must begin with the project's prefix, and its remainder is
// the server name. operator[] creates that preference entry with its defaults when it is missing,
// so once the prefix matches, a project key never yields not_found.
std::expected<Switches, std::string> switches_of(Doc& doc, const std::optional<ProjectRef>& project,
                                                 std::string_view key) {
  if (key.starts_with("u:")) {
    const std::string_view name = key.substr(2);
    for (auto& server : doc.servers) {
      if (server.name == name) return Switches{&server.enabled, &server.disabled_tools};
    }
    return std::unexpected("not_found");
  }
  if (!project) return std::unexpected("no_project");
  // A project server key built with an empty name is the prefix shared by every server key of that
  // project.
  const std::string prefix = project_server_key(project->key, "");
  if (!key.starts_with(prefix)) return std::unexpected("not_found");
  auto& prefs = doc.project_prefs[project->key][std::string(key.substr(prefix.size()))];
  return Switches{&prefs.enabled, &prefs.disabled_tools};
}

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point time) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  // A time before the epoch gives a negative count, which is clamped to 0 so the unsigned cast
  // cannot wrap.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace

McpDone McpManager::set_enabled(const std::optional<ProjectRef>& project, const std::string& key, bool enabled) {
  auto changed = edit_store([&](Doc& doc) -> McpDone {
    auto switches = switches_of(doc, project, key);
    if (!switches) return std::unexpected(switches.error());
    *switches->enabled = enabled;
    return {};
  });
  // The server is stopped only after the store edit succeeded, and only when turning it off.
  // Turning it on starts nothing here.
  if (changed && !enabled) stop_server(key);
  return changed;
}

McpDone McpManager::set_tool_enabled(const std::optional<ProjectRef>& project, const std::string& key,
                                     const std::string& tool, bool enabled) {
  // A bad name is refused before the store is edited.
  if (!valid_tool_name(tool)) return std::unexpected("invalid_tool");
  return edit_store([&](Doc& doc) -> McpDone {
    auto switches = switches_of(doc, project, key);
    if (!switches) return std::unexpected(switches.error());
    // Erasing every copy first and then appending once keeps the name in the list at most once.
    // Disabling twice leaves one entry, and enabling removes it.
    std::erase(*switches->disabled_tools, tool);
    if (!enabled) switches->disabled_tools->push_back(tool);
    return {};
  });
}

McpDone McpManager::review_project_server(const ProjectRef& project, const std::string& name, const std::string& hash,
                                          bool approve) {
  // The file is read afresh, so the hash the user reviewed is checked against the definition as it
  // is now. Any edit since then yields definition_changed.
  const ProjectFile file = read_project_file(project.root);
  if (!file.present) return std::unexpected("no_project_file");
  if (file.error) return std::unexpected(*file.error);
  const auto& servers = file.definitions.servers;
  const auto server = std::find_if(servers.begin(), servers.end(), [&](const auto& s) { return s.name == name; });
  if (server == servers.end()) return std::unexpected("not_found");
  if (definition_hash(*server) != hash) return std::unexpected("definition_changed");
  const std::string key = project_server_key(project.key, name);
  const std::uint64_t at = seconds_since_epoch(clock_->wall_now());
  auto recorded = edit_store([&](Doc& doc) -> McpDone {
    const Review* earlier = find_review(doc, project.key, name);
    // With no earlier review, or one of another hash, the server's approved tool snapshot and its
    // allow rules in this project are dropped. A review of the same hash, such as approving after
    // a refusal, keeps them.
    if (earlier == nullptr || earlier->hash != hash) {
      // A new definition starts with no approved tools and no rules.
      doc.tool_snapshots.erase(key);
      if (auto rules = doc.allow.find(project.key); rules != doc.allow.end()) {
        const std::string rule_server = allow_rule_server(key);
        std::erase_if(rules->second, [&](const AllowRule& rule) { return rule.server == rule_server; });
      }
    }
    // The whole definition is stored with the decision, which lets the overview show the earlier
    // transport once the file differs.
    doc.reviews[project.key][name] = Review{hash, approve, at, *server};
    return {};
  });
  if (recorded && !approve) stop_server(key);
  return recorded;
}

McpDone McpManager::accept_tools(const std::optional<ProjectRef>& project, const std::string& key,
                                 const std::map<std::string, std::string>& shown) {
  auto slot = find_slot(key);
  if (!slot) return std::unexpected("not_connected");
  // The tools are copied under the slot lock and compared outside it.
  const auto tools = slot->locked([](SlotState& s) { return s.tools; });
  std::map<std::string, std::string> current;
  // Where two entries share a name, the later hash wins, both in the comparison and in the
  // snapshot saved below.
  for (const auto& [entry, state] : tools) current.insert_or_assign(entry.name, entry.hash);
  // Only what the user saw is accepted.
  if (current != shown) return std::unexpected("tools_changed");
  std::vector<std::string> changed;
  // Only tools whose hash differs from the old snapshot lose their allow rules below.
  for (const auto& [entry, state] : tools) {
    if (state == ToolState::changed) changed.push_back(entry.name);
  }
  const std::string rule_server = allow_rule_server(key);
  auto accepted = edit_store([&](Doc& doc) -> McpDone {
    doc.tool_snapshots[key] = current;
    for (auto& [project_key, rules] : doc.allow) {
      // A user server's rules are removed from every project's list. A project server's rules are
      // removed only from the current project's list.
      if (!key.starts_with("u:") && (!project || project->key != project_key)) continue;
      std::erase_if(rules, [&](const AllowRule& rule) {
        return rule.server == rule_server && std::find(changed.begin(), changed.end(), rule.tool) != changed.end();
      });
    }
    drop_empty_rule_lists(doc);
    return {};
  });
  // When the store edit fails, the slot's tool states stay as they were.
  if (!accepted) return accepted;
  // Marked against the new snapshot: a list that changed meanwhile keeps
  // its unseen tools blocked.
  slot->locked([&](SlotState& s) {
    for (auto& listed : s.tools) listed.state = state_against(current, listed.entry);
  });
  return {};
}

}  // namespace vexlo
