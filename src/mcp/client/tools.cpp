/*
 * Turns what an MCP server sends about tools into bounded, sanitized data. list_tools pages
 * through tools/list by cursor. unbound_tool_entry checks and cleans each element, duplicates by
 * name are dropped, and a BoundedToolList charges descriptions against one byte budget and keeps
 * schemas as text while room remains. Its entries() then parses the schemas that still fit, puts
 * an object schema in place of the rest and hashes each tool. call_tool sends tools/call, and
 * render_tool_result joins the answer's content blocks into one cleaned, length-capped text.
 */
#include "mcp/client/tools.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "base/hash.h"
#include "base/text.h"
#include "base/utf8.h"
#include "mcp/client/mcp_client.h"
#include "mcp/client/sanitize.h"
#include "mcp/transport/message_reader.h"
#include "platform/slow_peers.h"

namespace vexlo {
namespace {

constexpr auto list_page_timeout = std::chrono::seconds(20);
// 24 hex digits: 96 of SHA-256's 256 bits.
constexpr std::size_t tool_hash_digits = 24;
constexpr std::size_t invalid_name_log_chars = 80;
constexpr std::size_t mime_chars = 80;
constexpr std::size_t uri_chars = 300;
constexpr std::size_t link_name_chars = 120;
constexpr std::string_view no_output = "(no output)";

// Empty for a non-object, a missing member or a non-string one; an empty string member reads the
// same.
std::string string_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Text is moved out of the block and not sanitized here; the joined text is sanitized as a whole
// later.
std::string render_block(json& element) {
  const std::string type = string_member(element, "type");
  if (type == "text") {
    const auto text = element.find("text");
    return text != element.end() && text->is_string() ? std::move(text->get_ref<std::string&>()) : std::string();
  }
  if (type == "image" || type == "audio") {
    std::string mime = "unknown type";
    if (element.contains("mimeType") && element["mimeType"].is_string()) {
      mime = sanitize_text(element["mimeType"].get_ref<const std::string&>(), mime_chars);
    }
    std::size_t bytes = 0;
    if (element.contains("data") && element["data"].is_string()) {
      // The base64 length times 3/4 approximates the decoded size: 4000 characters give 3000
      // bytes.
      bytes = element["data"].get_ref<const std::string&>().size() * 3 / 4;
    }
    return "[" + type + " omitted: " + mime + ", about " + to_text(bytes) + " bytes]";
  }
  if (type == "resource") {
    // Copied, so the block's own resource is left as it was. A missing resource gives null, and
    // the uri and text checks then fail.
    const json resource = element.is_object() && element.contains("resource") ? element["resource"] : json();
    const std::string uri = sanitize_text(string_member(resource, "uri"), uri_chars);
    if (resource.is_object() && resource.contains("text") && resource["text"].is_string()) {
      return "[resource " + uri + "]\n" + resource["text"].get<std::string>();
    }
    return "[binary resource omitted: " + uri + "]";
  }
  if (type == "resource_link") {
    return "[resource link: " + sanitize_text(string_member(element, "name"), link_name_chars) + " " +
           sanitize_text(string_member(element, "uri"), uri_chars) + "]";
  }
  // A missing or non-string type also lands here.
  return "[unsupported content omitted]";
}

}  // namespace

json to_json(const McpResult& result) {
  return json{{"text", result.text}, {"isError", result.is_error}, {"truncated", result.truncated}};
}

// Accepts only ASCII letters, digits and _ - . /, from 1 to tool_max_name_bytes bytes. Any byte of
// a multibyte UTF-8 character fails.
bool valid_tool_name(std::string_view name) {
  if (name.empty() || name.size() > tool_max_name_bytes) return false;
  for (char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                    c == '-' || c == '.' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// The NUL separators keep the fields apart. Valid names hold no NUL, and sanitizing removes it
// from descriptions as a control, so ("ab","c") and ("a","bc") hash differently.
std::string tool_hash(std::string_view name, std::string_view description, const json& schema) {
  std::string bytes;
  bytes.append(name);
  bytes.push_back('\0');
  bytes.append(description);
  bytes.push_back('\0');
  bytes.append(dump_json(schema));
  return sha256_hex(bytes).substr(0, tool_hash_digits);
}

std::optional<UnboundTool> unbound_tool_entry(const json& element) {
  const std::string name = string_member(element, "name");
  if (!element.is_object() || !element.contains("name") || !element["name"].is_string() || !valid_tool_name(name)) {
    return std::nullopt;
  }
  UnboundTool tool;
  tool.entry.name = name;
  tool.entry.description = sanitize_text(string_member(element, "description"), tool_max_description_chars);
  const auto schema = element.find("inputSchema");
  // The schema stays as text until entries(). A missing, non-object, empty or oversized schema is
  // marked replaced here, and that is not counted in ListCut.
  if (schema != element.end() && schema->is_object()) tool.schema_text = dump_json(*schema);
  if (tool.schema_text.empty() || tool.schema_text.size() > tool_max_schema_bytes) {
    tool.schema_text.clear();
    tool.entry.schema_replaced = true;
  }
  return tool;
}

// One budget, descriptions_left_, serves both parts. Descriptions are charged at once; schemas are
// only reserved in schemas_held_ and are charged when entries() parses them. For example, with a
// budget of 1000, a 300-byte description leaves 700, a 400-byte schema is reserved, and entries()
// parses it, leaving 300.
void BoundedToolList::add(UnboundTool tool) {
  std::string& description = tool.entry.description;
  if (description.size() > descriptions_left_) {
    description.resize(utf8_boundary_before(description, descriptions_left_));
    ++cut_.descriptions_cut;
  }
  descriptions_left_ -= description.size();
  std::string& schema = tool.schema_text;
  if (!schema.empty()) {
    if (schemas_held_ + schema.size() <= descriptions_left_) {
      schemas_held_ += schema.size();
    } else {
      // Swapping with an empty string releases the schema's memory, which clear() might keep.
      std::string().swap(schema);
      tool.entry.schema_replaced = true;
      ++cut_.schemas_replaced;
    }
  }
  tools_.push_back(std::move(tool));
}

// Consumes the list. Schemas are parsed in list order while their bytes fit in what descriptions
// left. One that does not fit or does not parse gets {"type":"object"} and is counted, unless it
// was already replaced. The hash covers the final description and schema, so a replacement changes
// it.
std::vector<ToolEntry> BoundedToolList::entries(ListCut& cut) && {
  cut = cut_;
  std::size_t left = descriptions_left_;
  std::vector<ToolEntry> entries;
  entries.reserve(tools_.size());
  for (auto& tool : tools_) {
    ToolEntry& entry = tool.entry;
    std::optional<json> schema;
    if (!tool.schema_text.empty() && tool.schema_text.size() <= left) schema = parse_json(tool.schema_text);
    if (schema) {
      left -= tool.schema_text.size();
      entry.input_schema = std::move(*schema);
    } else {
      if (!entry.schema_replaced) ++cut.schemas_replaced;
      entry.input_schema = json{{"type", "object"}};
      entry.schema_replaced = true;
    }
    entry.hash = tool_hash(entry.name, entry.description, entry.input_schema);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A one-tool list with no budget limit, so only the per-tool caps apply; front() exists because
// exactly one tool went in.
std::optional<ToolEntry> tool_entry(const json& element) {
  auto tool = unbound_tool_entry(element);
  if (!tool) return std::nullopt;
  BoundedToolList one(no_char_limit);
  one.add(std::move(*tool));
  ListCut cut;
  return std::move(std::move(one).entries(cut).front());
}

// Blocks past result_max_blocks are ignored. When every rendered block is blank, or there are
// none, structuredContent is printed instead, with a two-space indent and invalid UTF-8 replaced.
McpResult render_tool_result(json result) {
  std::vector<std::string> blocks;
  if (result.is_object() && result.contains("content") && result["content"].is_array()) {
    json& content = result["content"];
    for (std::size_t i = 0; i < content.size() && i < result_max_blocks; ++i)
      blocks.push_back(render_block(content[i]));
  }
  bool all_blank = true;
  for (const auto& block : blocks) all_blank = all_blank && trim_white_space(block).empty();
  if (all_blank && result.is_object() && result.contains("structuredContent")) {
    blocks = {result["structuredContent"].dump(2, ' ', false, json::error_handler_t::replace)};
  }
  // A single block is moved without copying; several are joined with newlines.
  std::string joined = blocks.size() == 1 ? std::move(blocks.front()) : std::string();
  for (std::size_t i = 0; i < blocks.size() && blocks.size() > 1; ++i) {
    if (i > 0) joined.push_back('\n');
    joined += blocks[i];
  }

  McpResult out;
  out.text = sanitize_text(joined, no_char_limit);
  if (trim_white_space(out.text).empty()) out.text = no_output;
  const std::size_t n = char_count(out.text);
  if (n > result_max_chars) {
    // With n characters, keeping the head and the tail leaves n − result_head_chars −
    // result_tail_chars omitted, and the marker reports that count.
    const std::size_t omitted = n - result_head_chars - result_tail_chars;
    out.text = std::string(cut_chars(out.text, result_head_chars)) + "\n\u2026[" + to_text(omitted) +
               " characters omitted by Vexlo: the result was too large]\u2026\n" +
               std::string(last_chars(out.text, result_tail_chars));
    out.truncated = true;
  }
  // isError counts only when it is a JSON boolean.
  if (result.is_object() && result.contains("isError") && result["isError"].is_boolean()) {
    out.is_error = result["isError"].get<bool>();
  }
  return out;
}

std::size_t held_tool_bytes(const std::vector<ToolEntry>& tools) {
  std::size_t bytes = 0;
  for (const auto& tool : tools) {
    bytes += tool.description.size();
    if (!tool.schema_replaced) bytes += dump_json(tool.input_schema).size();
  }
  return bytes;
}

namespace {

// The tools a listing leaves out, told in the server's log: each of the first
// few by name, the rest of each kind by their count once the listing ends, so
// that a list of a million unusable tools costs a few lines.
class SkippedTools {
 public:
  explicit SkippedTools(std::function<void(std::string)> log) : log_(std::move(log)) {}

  // One tool left out, of the kind `why` ("with an invalid name").
  void tell(const std::string& why, std::string_view name) {
    // The count rises past the named limit too, so tell_rest knows how many went unnamed.
    if (++counts_[why] > tools_skipped_named) return;
    log_("skipped a tool " + why + ": " + sanitize_text(name, invalid_name_log_chars));
  }
  // The tools past the first few of each kind, once.
  void tell_rest() {
    for (const auto& [why, count] : counts_) {
      if (count > tools_skipped_named) {
        log_("skipped " + to_text(count - tools_skipped_named) + " more tool(s) " + why);
      }
    }
    // Cleared, so a second call logs nothing.
    counts_.clear();
  }

 private:
  std::function<void(std::string)> log_;
  std::map<std::string, std::size_t, std::less<>> counts_;
};

}  // namespace

std::expected<std::vector<ToolEntry>, std::string> McpClient::list_tools(std::chrono::steady_clock::time_point deadline,
                                                                         std::size_t max_bytes, ListCut* cut_out) {
  // A caller may lower the server's bound, never raise it.
  max_bytes = std::min(max_bytes, tools_max_server_bytes);
  BoundedToolList tools(max_bytes);
  // Names seen so far. A later tool with a name already taken is dropped without a log line; the
  // first one is kept.
  std::set<std::string, std::less<>> names;
  std::optional<std::string> cursor;
  // The server's bound, once the whole list is in; its log says what it took.
  const std::string unreadable = "that could not be read (" + std::string(nested_too_deep_text) + ")";
  const std::string invalid = "with an invalid name";
  SkippedTools skipped([this](std::string text) { shared_->emit({ClientEvent::Kind::log, std::move(text)}); });
  // Ends every successful path. It consumes tools, so it runs only once. The wording of the cut
  // line depends on whether this server's bound was lowered.
  const auto bound = [&] {
    skipped.tell_rest();
    ListCut cut;
    auto entries = std::move(tools).entries(cut);
    if (cut.any()) {
      const std::string passed =
          max_bytes < tools_max_server_bytes
              ? "all servers' tool lists together passed " + to_text(tools_max_total_bytes) + " bytes, " +
                    to_text(max_bytes) + " left for this one"
              : "the tools' descriptions and schemas passed " + to_text(tools_max_server_bytes) + " bytes";
      shared_->emit({ClientEvent::Kind::log, passed + ": " + to_text(cut.schemas_replaced) + " schema(s) replaced, " +
                                                 to_text(cut.descriptions_cut) + " description(s) cut"});
    }
    if (cut_out) *cut_out = cut;
    return entries;
  };
  for (int page = 0; page < tools_max_pages; ++page) {
    json params = json::object();
    if (cursor) params["cursor"] = *cursor;
    auto result = request_by("tools/list", std::move(params), platform::for_slow_peers(list_page_timeout), deadline);
    if (!result) {
      // A failed page drops everything gathered so far, but the skip counts are still logged.
      skipped.tell_rest();
      return std::unexpected("list_failed: " + client_error_text(result.error()));
    }
    if (result->is_object() && result->contains("tools") && (*result)["tools"].is_array()) {
      for (const json& element : (*result)["tools"]) {
        if (holds_cut(element)) {
          skipped.tell(unreadable, string_member(element, "name"));
          continue;
        }
        if (auto entry = unbound_tool_entry(element)) {
          if (names.insert(entry->entry.name).second) tools.add(std::move(*entry));
        } else {
          // The name is logged as JSON text, so a non-string name still shows; a missing name logs
          // empty.
          skipped.tell(invalid, element.is_object() && element.contains("name") ? dump_json(element["name"]) : "");
        }
        // Checked after each element, so the count cap stops the listing mid-page and skips later
        // pages.
        if (tools.size() >= tools_max_count) return bound();
      }
    }
    const std::string next = string_member(*result, "nextCursor");
    // A missing, empty or over-long cursor ends the listing normally with what has been gathered.
    if (next.empty() || next.size() > tools_max_cursor_bytes) return bound();
    cursor = next;
  }
  // After tools_max_pages pages, the listing ends with what it has, even if the server offers
  // more.
  return bound();
}

std::expected<McpResult, ClientError> McpClient::call_tool(const std::string& name, const json& arguments,
                                                           std::chrono::milliseconds timeout,
                                                           const std::atomic<bool>* cancel) {
  json params = json::object();
  params["arguments"] = arguments;
  params["name"] = name;
  auto result = request("tools/call", std::move(params), timeout, cancel);
  if (!result) return std::unexpected(std::move(result.error()));
  // An answer that the reader had to cut is reported as an rpc error with parse_error_code instead
  // of being rendered.
  if (holds_cut(*result)) {
    return std::unexpected(
        ClientError::rpc("the answer could not be read: " + std::string(nested_too_deep_text), parse_error_code));
  }
  return render_tool_result(std::move(*result));
}

}  // namespace vexlo
