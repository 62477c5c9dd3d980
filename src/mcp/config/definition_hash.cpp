#include "mcp/config/definition_hash.h"

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/text.h"

namespace vexlo {
namespace {

// Keeps members in the order they are added. Its compact form escapes only
// the quotation mark, the backslash and characters below U+0020 (\b \t \n \f
// \r by letter, the rest as \u00xx) and writes everything else as UTF-8.
using ordered = nlohmann::ordered_json;

constexpr std::size_t fingerprint_digits = 32;

std::string compact(const ordered& value) { return value.dump(-1, ' ', false, ordered::error_handler_t::strict); }

ordered entries(const FileEntries& map) {
  ordered out = ordered::object();
  for (const auto& [name, value] : map) {
    ordered entry = ordered::object();
    entry["kind"] = kind_text(value.kind);
    entry["value"] = value.value;
    out[name] = std::move(entry);
  }
  return out;
}

ordered strings(const std::vector<std::string>& list) {
  ordered out = ordered::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}

std::string fingerprint(const std::string& text) { return sha256_hex(text).substr(0, fingerprint_digits); }

}  // namespace

std::string canonical_text(const ProjectServer& server) {
  ordered transport = ordered::object();
  if (const auto* http = std::get_if<ProjectHttp>(&server.transport)) {
    transport["kind"] = "http";
    transport["url"] = http->url;
    transport["headers"] = entries(http->headers);
  } else {
    const auto& stdio = std::get<ProjectStdio>(server.transport);
    transport["kind"] = "stdio";
    transport["command"] = stdio.command;
    transport["args"] = strings(stdio.args);
    transport["env"] = entries(stdio.env);
  }
  ordered out = ordered::object();
  out["name"] = server.name;
  out["transport"] = std::move(transport);
  return compact(out);
}

std::string definition_hash(const ProjectServer& server) { return fingerprint(canonical_text(server)); }

std::string canonical_text(const UserServer& server) {
  ordered transport = ordered::object();
  if (const auto* http = std::get_if<HttpConfig>(&server.transport)) {
    transport["kind"] = "http";
    transport["url"] = http->url;
    transport["headerKeys"] = strings(http->header_keys);
  } else {
    const auto& stdio = std::get<StdioConfig>(server.transport);
    transport["kind"] = "stdio";
    transport["command"] = stdio.command;
    transport["args"] = strings(stdio.args);
    transport["envKeys"] = strings(stdio.env_keys);
  }
  // The timeout as a plain decimal integer.
  return "[" + compact(transport) + "," + to_text(static_cast<unsigned long long>(server.timeout_secs)) + "]";
}

std::string server_identity(const UserServer& server) { return fingerprint(canonical_text(server)); }

}  // namespace vexlo
