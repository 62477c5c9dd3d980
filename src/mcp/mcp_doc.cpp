/*
 * Reads and writes the stored MCP document: user servers, per-project prefs, reviews, tool
 * snapshots and allow rules. Reading goes through Fields, which accepts each record either as an
 * object or as an array holding its members in a fixed order. Every read failure returns one text
 * giving the path and the problem, such as "mcp.json.servers[2]: missing name". The to_json
 * functions here write objects. holds_unkept_members reports whether the stored JSON has members
 * that writing the read document back would not contain.
 */
#include "mcp/mcp_doc.h"

#include <initializer_list>
#include <utility>

namespace vexlo {
namespace {

template <class T>
using Read = std::expected<T, std::string>;

// Takes the value of an expected or returns its error from the function.
#define VX_TRY(var, expr)                                                   \
  auto var##_read_ = (expr);                                                \
  if (!var##_read_) return std::unexpected(std::move(var##_read_.error())); \
  auto var = std::move(*var##_read_)

// Joins a dotted path and a problem: broken("mcp.json.servers", "not an array") gives
// "mcp.json.servers: not an array".
std::unexpected<std::string> broken(const std::string& where, std::string_view problem) {
  return std::unexpected(where + ": " + std::string(problem));
}

// The members of one record, read from a JSON object or from an array that
// holds them in declaration order (trailing members with defaults left off).
class Fields {
 public:
  // In object form only the listed names are kept, so unknown members are ignored and absent ones
  // stay absent. In array form, element i takes the i-th name, and more elements than names is an
  // error. members_ points into value, which must outlive the Fields.
  static Read<Fields> open(const json& value, std::initializer_list<std::string_view> names, std::string where) {
    Fields f;
    f.where_ = std::move(where);
    if (value.is_object()) {
      for (auto name : names) {
        if (auto it = value.find(name); it != value.end()) f.members_.emplace_back(name, &*it);
      }
      return f;
    }
    if (!value.is_array()) return broken(f.where_, "not a record");
    if (value.size() > names.size()) return broken(f.where_, "more elements than members");
    auto name = names.begin();
    for (const auto& element : value) f.members_.emplace_back(*name++, &element);
    return f;
  }

  const std::string& where() const { return where_; }
  std::string where(std::string_view name) const { return where_ + "." + std::string(name); }

  // The member; nullptr when it is missing and has a default. Null is
  // never taken for a missing member.
  Read<const json*> member(std::string_view name, bool required) const {
    for (const auto& [n, v] : members_) {
      if (n != name) continue;
      // A present null is an error even when a default exists, so "enabled": null fails instead of
      // reading as true.
      if (v->is_null()) return broken(where(name), "null");
      return v;
    }
    // A missing required member is reported at the record's path, not at the member's.
    if (required) return broken(where_, "missing " + std::string(name));
    return nullptr;
  }

  Read<std::string> text(std::string_view name) const {
    VX_TRY(v, member(name, true));
    if (!v->is_string()) return broken(where(name), "not a string");
    return v->get<std::string>();
  }

  // An empty fallback makes the member required.
  Read<bool> flag(std::string_view name, std::optional<bool> fallback) const {
    VX_TRY(v, member(name, !fallback));
    if (v == nullptr) return *fallback;
    if (!v->is_boolean()) return broken(where(name), "not a boolean");
    return v->get<bool>();
  }

  // A JSON number without sign, fraction or exponent up to 2^64 - 1.
  Read<std::uint64_t> count(std::string_view name, std::optional<std::uint64_t> fallback) const {
    VX_TRY(v, member(name, !fallback));
    if (v == nullptr) return *fallback;
    // Negative numbers and numbers with a fraction fail here, e.g. -1 or 1.5.
    if (!v->is_number_unsigned()) return broken(where(name), "not an unsigned integer");
    return v->get<std::uint64_t>();
  }

  // An absent optional list reads as empty, and a single non-string element fails the whole list.
  Read<std::vector<std::string>> texts(std::string_view name, bool required) const {
    VX_TRY(v, member(name, required));
    std::vector<std::string> out;
    if (v == nullptr) return out;
    if (!v->is_array()) return broken(where(name), "not an array");
    for (const auto& s : *v) {
      if (!s.is_string()) return broken(where(name), "holds a value that is not a string");
      out.push_back(s.get<std::string>());
    }
    return out;
  }

 private:
  // The dotted path used in every error this record reports.
  std::string where_;
  // Name views from the list given to open, paired with pointers into the source JSON.
  std::vector<std::pair<std::string_view, const json*>> members_;
};

// The kind of a tagged record: its "kind" member, or the first element of
// its array form.
Read<std::string> record_kind(const json& value, const std::string& where) {
  const json* kind = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("kind"); it != value.end()) kind = &*it;
  } else if (value.is_array() && !value.empty()) {
    kind = &value.front();
  } else if (!value.is_array()) {
    return broken(where, "not a record");
  }
  // An object without "kind" and an empty array both end here as "missing kind".
  if (kind == nullptr) return broken(where, "missing kind");
  if (!kind->is_string()) return broken(where + ".kind", "not a string");
  return kind->get<std::string>();
}

// The kind is read before Fields is opened because the member list depends on it. In array form
// the kind is element 0, e.g. ["stdio", "run", ["-v"]] is a stdio transport with command "run" and
// args ["-v"].
Read<TransportConfig> read_transport_config(const json& value, const std::string& where) {
  VX_TRY(kind, record_kind(value, where));
  if (kind == "http") {
    VX_TRY(f, Fields::open(value, {"kind", "url", "headerKeys"}, where));
    VX_TRY(url, f.text("url"));
    // headerKeys, args and envKeys may be left off, and each then reads as empty.
    VX_TRY(keys, f.texts("headerKeys", false));
    return HttpConfig{std::move(url), std::move(keys)};
  }
  if (kind == "stdio") {
    VX_TRY(f, Fields::open(value, {"kind", "command", "args", "envKeys"}, where));
    VX_TRY(command, f.text("command"));
    VX_TRY(args, f.texts("args", false));
    VX_TRY(keys, f.texts("envKeys", false));
    return StdioConfig{std::move(command), std::move(args), std::move(keys)};
  }
  return broken(where + ".kind", "neither \"http\" nor \"stdio\"");
}

// Only name and transport are required. enabled defaults to true, disabledTools to empty and
// timeoutSecs to default_timeout_secs.
Read<UserServer> read_user_server_at(const json& value, const std::string& where) {
  VX_TRY(f, Fields::open(value, {"name", "transport", "enabled", "disabledTools", "timeoutSecs"}, where));
  VX_TRY(name, f.text("name"));
  VX_TRY(transport_json, f.member("transport", true));
  VX_TRY(transport, read_transport_config(*transport_json, f.where("transport")));
  VX_TRY(enabled, f.flag("enabled", true));
  VX_TRY(disabled, f.texts("disabledTools", false));
  VX_TRY(timeout, f.count("timeoutSecs", default_timeout_secs));
  return UserServer{std::move(name), std::move(transport), enabled, std::move(disabled), timeout};
}

// Both kind and value are required, and an unknown kind is reported at the kind member's path.
Read<FileValue> read_file_value(const json& value, const std::string& where) {
  VX_TRY(f, Fields::open(value, {"kind", "value"}, where));
  VX_TRY(kind, f.text("kind"));
  VX_TRY(text, f.text("value"));
  if (kind == "literal") return FileValue{FileValue::Kind::literal, std::move(text)};
  if (kind == "placeholder") return FileValue{FileValue::Kind::placeholder, std::move(text)};
  return broken(f.where("kind"), "neither \"literal\" nor \"placeholder\"");
}

// The member must be present and an object. Each entry value is a {kind, value} record whose error
// path ends in the entry's name, e.g. "….headers.Authorization".
Read<FileEntries> read_entries(const Fields& f, std::string_view name) {
  VX_TRY(v, f.member(name, true));
  if (!v->is_object()) return broken(f.where(name), "not an object");
  FileEntries entries;
  for (const auto& [key, raw] : v->items()) {
    VX_TRY(value, read_file_value(raw, f.where(name) + "." + key));
    entries.emplace(key, std::move(value));
  }
  return entries;
}

// Unlike user transports, project transports require headers, or args and env, though each may be
// empty.
Read<ProjectTransport> read_project_transport(const json& value, const std::string& where) {
  VX_TRY(kind, record_kind(value, where));
  if (kind == "http") {
    VX_TRY(f, Fields::open(value, {"kind", "url", "headers"}, where));
    VX_TRY(url, f.text("url"));
    VX_TRY(headers, read_entries(f, "headers"));
    return ProjectHttp{std::move(url), std::move(headers)};
  }
  if (kind == "stdio") {
    VX_TRY(f, Fields::open(value, {"kind", "command", "args", "env"}, where));
    VX_TRY(command, f.text("command"));
    VX_TRY(args, f.texts("args", true));
    VX_TRY(env, read_entries(f, "env"));
    return ProjectStdio{std::move(command), std::move(args), std::move(env)};
  }
  return broken(where + ".kind", "neither \"http\" nor \"stdio\"");
}

Read<ProjectServer> read_project_server(const json& value, const std::string& where) {
  VX_TRY(f, Fields::open(value, {"name", "transport"}, where));
  VX_TRY(name, f.text("name"));
  VX_TRY(transport_json, f.member("transport", true));
  VX_TRY(transport, read_project_transport(*transport_json, f.where("transport")));
  return ProjectServer{std::move(name), std::move(transport)};
}

// None of hash, approved, at or def has a default, and def is read as a full project server
// definition.
Read<Review> read_review(const json& value, const std::string& where) {
  VX_TRY(f, Fields::open(value, {"hash", "approved", "at", "def"}, where));
  VX_TRY(hash, f.text("hash"));
  VX_TRY(approved, f.flag("approved", std::nullopt));
  VX_TRY(at, f.count("at", std::nullopt));
  VX_TRY(def_json, f.member("def", true));
  VX_TRY(def, read_project_server(*def_json, f.where("def")));
  return Review{std::move(hash), approved, at, std::move(def)};
}

// enabled defaults to true and disabledTools to empty.
Read<ProjectPrefs> read_prefs(const json& value, const std::string& where) {
  VX_TRY(f, Fields::open(value, {"enabled", "disabledTools"}, where));
  VX_TRY(enabled, f.flag("enabled", true));
  VX_TRY(disabled, f.texts("disabledTools", false));
  return ProjectPrefs{enabled, std::move(disabled)};
}

Read<AllowRule> read_rule(const json& value, const std::string& where) {
  VX_TRY(f, Fields::open(value, {"server", "tool"}, where));
  VX_TRY(server, f.text("server"));
  VX_TRY(tool, f.text("tool"));
  return AllowRule{std::move(server), std::move(tool)};
}

// A map member of the document: an object whose values `read` turns into T.
template <class T, class ReadValue>
Read<std::map<std::string, T>> read_map(const json& value, const std::string& where, ReadValue read) {
  // Each value's error path appends its key, and the first failing value ends the read.
  if (!value.is_object()) return broken(where, "not an object");
  std::map<std::string, T> out;
  for (const auto& [key, item] : value.items()) {
    VX_TRY(v, read(item, where + "." + key));
    out.emplace(key, std::move(v));
  }
  return out;
}

// An object of records keyed by project key, then by server name.
template <class T>
auto nested_reader(Read<T> (*read)(const json&, const std::string&)) {
  // Wraps a one-record reader so that it reads an object of such records, giving the second level
  // (keyed by server name) of projectPrefs, reviews and toolSnapshots.
  return [read](const json& value, const std::string& where) { return read_map<T>(value, where, read); };
}

Read<std::string> read_hash(const json& value, const std::string& where) {
  if (!value.is_string()) return broken(where, "not a string");
  return value.get<std::string>();
}

Read<std::vector<AllowRule>> read_rules(const json& value, const std::string& where) {
  if (!value.is_array()) return broken(where, "not an array");
  std::vector<AllowRule> rules;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The error path carries the index, e.g. "mcp.json.allow.p1[0]: missing tool".
    VX_TRY(rule, read_rule(value[i], where + "[" + std::to_string(i) + "]"));
    rules.push_back(std::move(rule));
  }
  return rules;
}

json strings_json(const std::vector<std::string>& list) { return list; }

// Every member is written, including empty lists.
json to_json(const TransportConfig& transport) {
  if (const auto* http = std::get_if<HttpConfig>(&transport)) {
    return json{{"kind", "http"}, {"url", http->url}, {"headerKeys", strings_json(http->header_keys)}};
  }
  const auto& stdio = std::get<StdioConfig>(transport);
  return json{{"kind", "stdio"},
              {"command", stdio.command},
              {"args", strings_json(stdio.args)},
              {"envKeys", strings_json(stdio.env_keys)}};
}

}  // namespace

json to_json(const UserServer& server) {
  return json{{"name", server.name},
              {"transport", to_json(server.transport)},
              {"enabled", server.enabled},
              {"disabledTools", strings_json(server.disabled_tools)},
              {"timeoutSecs", server.timeout_secs}};
}

// All five members are written even when empty. An allow list that is empty stays as [] unless
// drop_empty_rule_lists ran first.
json to_json(const Doc& doc) {
  json servers = json::array();
  for (const auto& s : doc.servers) servers.push_back(to_json(s));
  json prefs = json::object();
  for (const auto& [project, names] : doc.project_prefs) {
    json& inner = prefs[project] = json::object();
    for (const auto& [name, p] : names) {
      inner[name] = json{{"enabled", p.enabled}, {"disabledTools", strings_json(p.disabled_tools)}};
    }
  }
  json reviews = json::object();
  for (const auto& [project, names] : doc.reviews) {
    json& inner = reviews[project] = json::object();
    for (const auto& [name, r] : names) {
      inner[name] = json{{"hash", r.hash}, {"approved", r.approved}, {"at", r.at}, {"def", to_json(r.def)}};
    }
  }
  json snapshots = json::object();
  for (const auto& [key, tools] : doc.tool_snapshots) snapshots[key] = tools;
  json allow = json::object();
  for (const auto& [project, rules] : doc.allow) {
    json& list = allow[project] = json::array();
    for (const auto& r : rules) list.push_back(json{{"server", r.server}, {"tool", r.tool}});
  }
  return json{{"servers", std::move(servers)},
              {"projectPrefs", std::move(prefs)},
              {"reviews", std::move(reviews)},
              {"toolSnapshots", std::move(snapshots)},
              {"allow", std::move(allow)}};
}

// The top level may be an object or an array of the five members in order, and a missing member
// leaves its part of Doc empty. The first error ends reading, so one bad server rejects the whole
// document.
std::expected<Doc, std::string> read_mcp_doc(const json& value) {
  const std::string where = "mcp.json";
  // A scalar top level is reported as "not an object" rather than the "not a record" that Fields
  // would give.
  if (!value.is_object() && !value.is_array()) return broken(where, "not an object");
  VX_TRY(f, Fields::open(value, {"servers", "projectPrefs", "reviews", "toolSnapshots", "allow"}, where));
  Doc doc;
  VX_TRY(servers, f.member("servers", false));
  if (servers != nullptr) {
    if (!servers->is_array()) return broken(f.where("servers"), "not an array");
    for (std::size_t i = 0; i < servers->size(); ++i) {
      VX_TRY(server, read_user_server_at((*servers)[i], f.where("servers") + "[" + std::to_string(i) + "]"));
      doc.servers.push_back(std::move(server));
    }
  }
  VX_TRY(prefs, f.member("projectPrefs", false));
  if (prefs != nullptr) {
    VX_TRY(map, (read_map<std::map<std::string, ProjectPrefs>>(*prefs, f.where("projectPrefs"),
                                                               nested_reader<ProjectPrefs>(read_prefs))));
    doc.project_prefs = std::move(map);
  }
  VX_TRY(reviews, f.member("reviews", false));
  if (reviews != nullptr) {
    VX_TRY(map,
           (read_map<std::map<std::string, Review>>(*reviews, f.where("reviews"), nested_reader<Review>(read_review))));
    doc.reviews = std::move(map);
  }
  VX_TRY(snapshots, f.member("toolSnapshots", false));
  if (snapshots != nullptr) {
    VX_TRY(map, (read_map<std::map<std::string, std::string>>(*snapshots, f.where("toolSnapshots"),
                                                              nested_reader<std::string>(read_hash))));
    doc.tool_snapshots = std::move(map);
  }
  VX_TRY(allow, f.member("allow", false));
  if (allow != nullptr) {
    VX_TRY(map, read_map<std::vector<AllowRule>>(*allow, f.where("allow"), read_rules));
    doc.allow = std::move(map);
  }
  return doc;
}

std::expected<UserServer, std::string> read_user_server(const json& value) {
  return read_user_server_at(value, "server");
}

// No review gives "needs_review". A hash other than the stored one gives "changed", even when that
// review was a decline. Otherwise the stored flag gives "approved" or "declined".
std::string_view review_state_name(const Review* review, std::string_view hash) {
  if (review == nullptr) return "needs_review";
  if (review->hash != hash) return "changed";
  return review->approved ? "approved" : "declined";
}

// Returns nullptr when the project or the server name has no review. The pointer refers into doc.
const Review* find_review(const Doc& doc, const std::string& project_key, const std::string& name) {
  const auto project = doc.reviews.find(project_key);
  if (project == doc.reviews.end()) return nullptr;
  const auto review = project->second.find(name);
  return review == project->second.end() ? nullptr : &review->second;
}

void drop_empty_rule_lists(Doc& doc) {
  // Removes projects whose rule list is empty.
  std::erase_if(doc.allow, [](const auto& entry) { return entry.second.empty(); });
}

namespace {

// Whether every member of `stored`, at every level, is in `written`.
bool keeps_every_member(const json& stored, const json& written) {
  // A stored object must be matched by a written object holding each of its members, checked
  // recursively; extra written members do not matter.
  if (stored.is_object()) {
    if (!written.is_object()) return false;
    for (const auto& [name, value] : stored.items()) {
      const auto it = written.find(name);
      if (it == written.end() || !keeps_every_member(value, *it)) return false;
    }
    return true;
  }
  // Arrays must match in length and element by element. Any other pairing, such as a stored array
  // against a written object, counts as kept.
  if (stored.is_array() && written.is_array()) {
    if (stored.size() != written.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (!keeps_every_member(stored[i], written[i])) return false;
    }
  }
  return true;
}

}  // namespace

// Array-form records in the stored JSON are compared against objects in the written form, so by
// the rule above they always count as kept.
bool holds_unkept_members(const json& value, const Doc& doc) { return !keeps_every_member(value, to_json(doc)); }

}  // namespace vexlo
