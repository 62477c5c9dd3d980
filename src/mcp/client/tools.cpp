#include "mcp/client/tools.h"

#include <set>

#include "base/hash.h"
#include "base/text.h"
#include "mcp/client/mcp_client.h"
#include "mcp/client/sanitize.h"

namespace vexlo {
namespace {

constexpr auto list_page_timeout = std::chrono::seconds(20);
constexpr std::size_t tool_hash_digits = 24;
constexpr std::size_t invalid_name_log_chars = 80;
constexpr std::size_t mime_chars = 80;
constexpr std::size_t uri_chars = 300;
constexpr std::size_t link_name_chars = 120;
constexpr std::string_view no_output = "(no output)";

std::string string_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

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
      bytes = element["data"].get_ref<const std::string&>().size() * 3 / 4;
    }
    return "[" + type + " omitted: " + mime + ", about " + to_text(bytes) + " bytes]";
  }
  if (type == "resource") {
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
  return "[unsupported content omitted]";
}

}  // namespace

json to_json(const McpResult& result) {
  return json{{"text", result.text}, {"isError", result.is_error}, {"truncated", result.truncated}};
}

bool valid_tool_name(std::string_view name) {
  if (name.empty() || name.size() > tool_max_name_bytes) return false;
  for (char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                    c == '-' || c == '.' || c == '/';
    if (!ok) return false;
  }
  return true;
}

std::string tool_hash(std::string_view name, std::string_view description, const json& schema) {
  std::string bytes;
  bytes.append(name);
  bytes.push_back('\0');
  bytes.append(description);
  bytes.push_back('\0');
  bytes.append(dump_json(schema));
  return sha256_hex(bytes).substr(0, tool_hash_digits);
}

std::optional<ToolEntry> tool_entry(const json& element) {
  const std::string name = string_member(element, "name");
  if (!element.is_object() || !element.contains("name") || !element["name"].is_string() || !valid_tool_name(name)) {
    return std::nullopt;
  }
  ToolEntry entry;
  entry.name = name;
  entry.description = sanitize_text(string_member(element, "description"), tool_max_description_chars);
  const auto schema = element.find("inputSchema");
  if (schema != element.end() && schema->is_object() && dump_json(*schema).size() <= tool_max_schema_bytes) {
    entry.input_schema = *schema;
  } else {
    entry.input_schema = json{{"type", "object"}};
    entry.schema_replaced = true;
  }
  entry.hash = tool_hash(entry.name, entry.description, entry.input_schema);
  return entry;
}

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
    const std::size_t omitted = n - result_head_chars - result_tail_chars;
    out.text = std::string(cut_chars(out.text, result_head_chars)) + "\n\u2026[" + to_text(omitted) +
               " characters omitted by Vexlo: the result was too large]\u2026\n" +
               std::string(last_chars(out.text, result_tail_chars));
    out.truncated = true;
  }
  if (result.is_object() && result.contains("isError") && result["isError"].is_boolean()) {
    out.is_error = result["isError"].get<bool>();
  }
  return out;
}

std::expected<std::vector<ToolEntry>, std::string> McpClient::list_tools(
    std::chrono::steady_clock::time_point deadline) {
  std::vector<ToolEntry> tools;
  std::set<std::string, std::less<>> names;
  std::optional<std::string> cursor;
  for (int page = 0; page < tools_max_pages; ++page) {
    json params = json::object();
    if (cursor) params["cursor"] = *cursor;
    auto result = request_by("tools/list", std::move(params), list_page_timeout, deadline);
    if (!result) return std::unexpected("list_failed: " + client_error_text(result.error()));
    if (result->is_object() && result->contains("tools") && (*result)["tools"].is_array()) {
      for (const json& element : (*result)["tools"]) {
        if (auto entry = tool_entry(element)) {
          if (names.insert(entry->name).second) tools.push_back(std::move(*entry));
        } else {
          const std::string name =
              element.is_object() && element.contains("name") ? dump_json(element["name"]) : std::string();
          shared_->emit({ClientEvent::Kind::log,
                         "skipped a tool with an invalid name: " + sanitize_text(name, invalid_name_log_chars)});
        }
        if (tools.size() >= tools_max_count) return tools;
      }
    }
    const std::string next = string_member(*result, "nextCursor");
    if (next.empty() || next.size() > tools_max_cursor_bytes) return tools;
    cursor = next;
  }
  return tools;
}

std::expected<McpResult, ClientError> McpClient::call_tool(const std::string& name, const json& arguments,
                                                           std::chrono::milliseconds timeout,
                                                           const std::atomic<bool>* cancel) {
  json params = json::object();
  params["arguments"] = arguments;
  params["name"] = name;
  auto result = request("tools/call", std::move(params), timeout, cancel);
  if (!result) return std::unexpected(std::move(result.error()));
  return render_tool_result(std::move(*result));
}

}  // namespace vexlo
