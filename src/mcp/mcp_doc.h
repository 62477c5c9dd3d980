#pragma once
// The stored MCP document (mcp.json): the user's servers, the settings and
// reviews of project servers, the approved tool lists and the always-allowed
// tools. Read once at set-up; every change is saved whole. Secret values are
// never part of it.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "mcp/config/project_servers.h"
#include "mcp/config/user_server.h"

namespace vexlo {

struct ProjectPrefs {
  bool enabled = true;
  std::vector<std::string> disabled_tools;
  bool operator==(const ProjectPrefs&) const = default;
};

// The user's decision on one definition of a project server.
struct Review {
  std::string hash;  // the definition hash decided on
  bool approved = false;
  std::uint64_t at = 0;  // seconds since 1970 (UTC)
  ProjectServer def;     // the definition as reviewed
  bool operator==(const Review&) const = default;
};

struct AllowRule {
  std::string server;  // "u:name" or "p:name"
  std::string tool;
  bool operator==(const AllowRule&) const = default;
};

// Maps run in ascending byte order of their keys; arrays keep their order.
struct Doc {
  std::vector<UserServer> servers;
  std::map<std::string, std::map<std::string, ProjectPrefs>> project_prefs;  // project key → name
  std::map<std::string, std::map<std::string, Review>> reviews;              // project key → name
  std::map<std::string, std::map<std::string, std::string>> tool_snapshots;  // server key → tool → hash
  std::map<std::string, std::vector<AllowRule>> allow;                       // project key → rules
  bool operator==(const Doc&) const = default;
};

// Every member of every record, maps and members in byte order of names.
json to_json(const Doc& doc);
json to_json(const UserServer& server);

// Reads the document by its record rules: unknown members ignored, missing
// ones defaulted or (when required) refused, null never standing in for a
// missing member, and a JSON array accepted in place of any record (its
// members in declaration order, the kind first). The error says where the
// document broke a rule.
std::expected<Doc, std::string> read_mcp_doc(const json& value);
// Whether `value`, which read_mcp_doc read as `doc`, holds members that the
// document does not keep, at any level: another client's "mcpServers", a
// later version's "version", a member no record knows. The next save would
// drop them. A record given in its array form is taken as kept.
bool holds_unkept_members(const json& value, const Doc& doc);
// One user server by the same rules.
std::expected<UserServer, std::string> read_user_server(const json& value);

// "needs_review" without a review, "changed" when it is for another hash,
// else "approved" or "declined".
std::string_view review_state_name(const Review* review, std::string_view hash);

// The review stored for a project's server; null when there is none.
const Review* find_review(const Doc& doc, const std::string& project_key, const std::string& name);

// Drops every project whose list of allow rules is empty.
void drop_empty_rule_lists(Doc& doc);

}  // namespace vexlo
