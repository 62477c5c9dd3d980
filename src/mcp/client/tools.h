#pragma once
// The tools of a server as the client lists them, and a tool call's result
// rendered as one bounded text for the agent.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vexlo {

// One listed tool with its fingerprint.
struct ToolEntry {
  std::string name;         // 1 to 128 of A-Z a-z 0-9 _ - . /
  std::string description;  // cleaned, at most 4000 characters
  json input_schema;        // the tool's object, or {"type": "object"}
  bool schema_replaced = false;
  std::string hash;  // 24 hex digits of SHA-256 over name, description, schema
  bool operator==(const ToolEntry&) const = default;
};

// The outcome of a tool call; JSON {text, isError, truncated}.
struct McpResult {
  std::string text;
  bool is_error = false;
  bool truncated = false;
  bool operator==(const McpResult&) const = default;
};
json to_json(const McpResult& result);

// Limits of the listing and of the rendering.
inline constexpr int tools_max_pages = 20;
inline constexpr std::size_t tools_max_count = 500;
inline constexpr std::size_t tools_max_cursor_bytes = 1'024;
// Tools left out of a listing that its log names, of each kind; the rest are counted.
inline constexpr std::size_t tools_skipped_named = 5;
inline constexpr std::size_t tool_max_name_bytes = 128;
inline constexpr std::size_t tool_max_description_chars = 4'000;
inline constexpr std::size_t tool_max_schema_bytes = 65'536;
// Most bytes of descriptions and input schemas (compact text) together that
// one server's tool list holds, so that no server within the caps per tool
// can fill the overview the page polls or the memory the app keeps.
inline constexpr std::size_t tools_max_server_bytes = 2 * 1'024 * 1'024;
// The same for all servers' lists together: a server listed once the others
// hold this much is given only what is left of it.
inline constexpr std::size_t tools_max_total_bytes = 8 * 1'024 * 1'024;
inline constexpr std::size_t result_max_blocks = 200;
inline constexpr std::size_t result_max_chars = 50'000;
inline constexpr std::size_t result_head_chars = 40'000;
inline constexpr std::size_t result_tail_chars = 8'333;

// True for a valid tool name.
bool valid_tool_name(std::string_view name);
// The first 24 hex digits of SHA-256 over name, NUL, description, NUL and the
// schema's compact text.
std::string tool_hash(std::string_view name, std::string_view description, const json& schema);
// One element of a "tools" array as an entry; nullopt for an invalid name.
std::optional<ToolEntry> tool_entry(const json& element);

// A listed tool before its server's bound: its schema as compact text (empty
// once replaced), its hash not yet made.
struct UnboundTool {
  ToolEntry entry;
  std::string schema_text;
};
std::optional<UnboundTool> unbound_tool_entry(const json& element);

// What a server's bound took from its list.
struct ListCut {
  std::size_t descriptions_cut = 0;
  std::size_t schemas_replaced = 0;
  bool any() const { return descriptions_cut > 0 || schemas_replaced > 0; }
};
// The bytes of descriptions and schemas (compact text) a list holds.
std::size_t held_tool_bytes(const std::vector<ToolEntry>& tools);

// One server's tool list as it comes in, within `max_bytes` of descriptions
// and schemas (compact text) together. Descriptions count first, in the
// list's order: each whole while it fits, the first that does not cut to
// what is left (at a whole character), the rest empty. Then schemas, in the
// list's order, each kept while it fits in what is left and otherwise
// replaced by {"type": "object"}, as one too large is; a schema that does
// not fit beside the descriptions and the schemas held before it as its tool
// comes is replaced at once, so that a listing holds at most `max_bytes` of
// descriptions and as much of schemas, however long its list. Fingerprints
// are made of what is kept.
class BoundedToolList {
 public:
  explicit BoundedToolList(std::size_t max_bytes = tools_max_server_bytes)
      : max_bytes_(max_bytes), descriptions_left_(max_bytes) {}
  void add(UnboundTool tool);
  std::size_t size() const { return tools_.size(); }
  // The bytes of descriptions and schemas it holds.
  std::size_t held_bytes() const { return max_bytes_ - descriptions_left_ + schemas_held_; }
  // The entries, in the list's order; `cut` counts what the bound took.
  std::vector<ToolEntry> entries(ListCut& cut) &&;

 private:
  std::size_t max_bytes_;
  std::size_t descriptions_left_;
  std::size_t schemas_held_ = 0;
  ListCut cut_;
  std::vector<UnboundTool> tools_;
};
// A "tools/call" result as the agent's text (its texts are moved out).
McpResult render_tool_result(json result);

}  // namespace vexlo
