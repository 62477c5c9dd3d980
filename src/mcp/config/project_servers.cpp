/*
 * Reads a project's .mcp.json into server definitions, keeping each valid server and recording
 * each refused one with its cut name and error code. read_project_file opens the file under the
 * project root and maps read failures to codes. parse_project_file strips byte-order marks, parses
 * the JSON and sends each mcpServers member through read_server, which picks http or stdio and
 * applies the definition checks. A server's first failed check decides its error, and a bad server
 * never stops the others. The to_json functions give the parsed definitions back as JSON.
 */
#include "mcp/config/project_servers.h"

#include <cerrno>

#include "base/os_error.h"
#include "base/text.h"
#include "platform/fs_at.h"

namespace vexlo {
namespace {

constexpr std::size_t invalid_name_chars = 60;

// An error text with empty definitions, for a file that exists but cannot be used.
ProjectFile file_error(std::string text) { return ProjectFile{true, std::move(text), {}}; }

std::expected<FileEntries, std::string> read_entries(const json& object, bool headers) {
  FileEntries entries;
  for (const auto& [name, raw] : object.items()) {
    // Header names follow the header rules; env names must be placeholder-style identifiers, so
    // "MY_VAR" passes and "MY-VAR" does not. The first bad entry fails the whole server.
    const bool name_ok = headers ? check_header_name(name) : is_placeholder_name(name);
    if (!name_ok) return std::unexpected("invalid_key: " + name);
    auto value = parse_file_value(raw);
    if (!value) return std::unexpected(value.error());
    // Only literal header values are checked for CR and LF; a placeholder's value is a name
    // already accepted by is_placeholder_name.
    if (headers && value->kind == FileValue::Kind::literal) {
      if (auto ok = check_value_text(value->value, true); !ok) return std::unexpected(ok.error());
    }
    entries.emplace(name, std::move(*value));
  }
  return entries;
}

std::expected<ProjectTransport, std::string> read_http(const json& server) {
  const auto url = server.find("url");
  if (url == server.end() || !url->is_string()) return std::unexpected("missing_url");
  const auto& text = url->get_ref<const std::string&>();
  if (auto checked = check_url(text); !checked) return std::unexpected(checked.error());
  // Keeps the trimmed text as written rather than the parsed href, so the definition hash follows
  // the file's own spelling.
  ProjectHttp http{std::string(trim_white_space(text)), {}};
  if (const auto headers = server.find("headers"); headers != server.end()) {
    if (!headers->is_object() || headers->size() > max_entries) return std::unexpected("invalid_headers");
    auto entries = read_entries(*headers, true);
    if (!entries) return std::unexpected(entries.error());
    http.headers = std::move(*entries);
  }
  return http;
}

std::expected<ProjectTransport, std::string> read_stdio(const json& server) {
  const auto command = server.find("command");
  if (command == server.end() || !command->is_string()) return std::unexpected("missing_command");
  const auto& text = command->get_ref<const std::string&>();
  if (auto ok = check_command(text); !ok) return std::unexpected(ok.error());
  ProjectStdio stdio{std::string(trim_white_space(text)), {}, {}};
  if (const auto args = server.find("args"); args != server.end()) {
    if (!args->is_array()) return std::unexpected("invalid_args");
    // Each element must be a string before the list as a whole is checked for count and size.
    for (const auto& arg : *args) {
      if (!arg.is_string()) return std::unexpected("invalid_args");
      stdio.args.push_back(arg.get<std::string>());
    }
    if (auto ok = check_args(stdio.args); !ok) return std::unexpected(ok.error());
  }
  if (const auto env = server.find("env"); env != server.end()) {
    if (!env->is_object() || env->size() > max_entries) return std::unexpected("invalid_env");
    auto entries = read_entries(*env, false);
    if (!entries) return std::unexpected(entries.error());
    stdio.env = std::move(*entries);
  }
  if (const auto cwd = server.find("cwd"); cwd != server.end() && cwd->is_string()) {
    const auto dir = trim_white_space(cwd->get_ref<const std::string&>());
    // An empty cwd, or one naming the current folder, is accepted as no change; any other string
    // is refused.
    if (!dir.empty() && dir != "." && dir != "./" && dir != ".\\") return std::unexpected("cwd_unsupported");
  }
  return stdio;
}

std::expected<ProjectTransport, std::string> read_server(const json& server) {
  if (!server.is_object()) return std::unexpected("not_an_object");
  std::string type;
  if (const auto t = server.find("type"); t != server.end() && t->is_string()) type = t->get<std::string>();
  bool http = false;
  if (type == "stdio") {
    http = false;
  } else if (type == "http" || type == "streamable-http" || type == "streamableHttp") {
    http = true;
  } else if (type == "sse") {
    return std::unexpected("sse_unsupported");
  } else if (type.empty()) {
    // With no type, a url alone means http; an entry with both url and command, or with neither,
    // is read as stdio.
    http = server.contains("url") && !server.contains("command");
  } else {
    return std::unexpected("unknown_type: " + type);
  }
  return http ? read_http(server) : read_stdio(server);
}

}  // namespace

ProjectFile parse_project_file(std::string_view bytes) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (bytes.starts_with(bom)) bytes.remove_prefix(bom.size());
  auto document = parse_json_or_error(bytes);
  if (!document) return file_error("invalid_json: " + document.error());
  const auto servers = document->is_object() ? document->find("mcpServers") : document->end();
  if (servers == document->end() || !servers->is_object()) return file_error("missing_mcp_servers");

  ProjectFile file{true, std::nullopt, {}};
  auto& defs = file.definitions;
  // Object members come in ascending byte order of their names; a name given
  // twice holds its later value.
  for (const auto& [name, value] : servers->items()) {
    // Starts as the over-limit error; the entry is read only while fewer than max_project_servers
    // valid servers are kept, so refused entries do not use up the quota.
    std::expected<ProjectTransport, std::string> transport = std::unexpected("too_many_servers");
    if (defs.servers.size() < max_project_servers) {
      transport = check_server_name(name) ? read_server(value) : std::unexpected("invalid_name");
    }
    if (transport) {
      defs.servers.push_back(ProjectServer{name, std::move(*transport)});
    } else {
      // The name is cut to 60 characters, so a long invalid name is stored short.
      defs.invalid.push_back(InvalidServer{std::string(cut_chars(name, invalid_name_chars)), transport.error()});
    }
  }
  return file;
}

ProjectFile read_project_file(const std::filesystem::path& root) {
  constexpr const char* name = ".mcp.json";
  auto dir = platform::open_dir(root);
  if (!dir) return {};
  auto type = platform::entry_type_at(dir->get(), name);
  if (!type) return {};
  // Anything but a regular file at that name, such as a folder, is refused without being read.
  if (*type != platform::EntryType::regular) return file_error("not_a_file");
  auto bytes = platform::read_regular_file_at(dir->get(), name, max_project_file_bytes);
  if (!bytes) {
    switch (bytes.error()) {
      // The file vanished between the type check and the read, and is treated as absent.
      case ENOENT:
        return {};
      case EFBIG:
        return file_error("file_too_large");
      case ELOOP:
      case EISDIR:
      case EINVAL:
        return file_error("not_a_file");  // replaced since its type was read
      default:
        return file_error("unreadable: " + os_error_text(bytes.error()));
    }
  }
  return parse_project_file(*bytes);
}

json to_json(const FileValue& value) { return json{{"kind", kind_text(value.kind)}, {"value", value.value}}; }

json to_json(const FileEntries& entries) {
  json out = json::object();
  for (const auto& [name, value] : entries) out[name] = to_json(value);
  return out;
}

// The name-to-value entries of either transport: headers for http, env for stdio.
const FileEntries& file_entries(const ProjectTransport& transport) {
  if (const auto* http = std::get_if<ProjectHttp>(&transport)) return http->headers;
  return std::get<ProjectStdio>(transport).env;
}

json to_json(const ProjectServer& server) {
  json transport;
  if (const auto* http = std::get_if<ProjectHttp>(&server.transport)) {
    transport = json{{"kind", "http"}, {"url", http->url}, {"headers", to_json(http->headers)}};
  } else {
    const auto& stdio = std::get<ProjectStdio>(server.transport);
    transport = json{{"kind", "stdio"}, {"command", stdio.command}, {"args", stdio.args}, {"env", to_json(stdio.env)}};
  }
  return json{{"name", server.name}, {"transport", std::move(transport)}};
}

}  // namespace vexlo
