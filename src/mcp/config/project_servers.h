#pragma once
// The MCP servers a project declares in ".mcp.json" at its root: read and
// checked afresh on every use (never cached), only ever read.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "mcp/config/definition_checks.h"

namespace vexlo {

// Largest .mcp.json read, and most servers accepted from one.
constexpr std::size_t max_project_file_bytes = 262'144;
constexpr std::size_t max_project_servers = 32;

// Entry maps run in ascending byte order of their names.
using FileEntries = std::map<std::string, FileValue>;

struct ProjectHttp {
  std::string url;  // trimmed
  FileEntries headers;
  bool operator==(const ProjectHttp&) const = default;
};

struct ProjectStdio {
  std::string command;  // trimmed
  std::vector<std::string> args;
  FileEntries env;
  bool operator==(const ProjectStdio&) const = default;
};

using ProjectTransport = std::variant<ProjectHttp, ProjectStdio>;

struct ProjectServer {
  std::string name;
  ProjectTransport transport;
  bool operator==(const ProjectServer&) const = default;
};

struct InvalidServer {
  std::string name;  // cut to 60 characters
  std::string error;
};

struct ProjectDefinitions {
  std::vector<ProjectServer> servers;  // ascending byte order of names
  std::vector<InvalidServer> invalid;  // the same order
};

// What reading a project's file gave: no file, a file-level error text
// ("not_a_file", "file_too_large", "unreadable: …", "invalid_json: …",
// "missing_mcp_servers"), or the definitions.
struct ProjectFile {
  bool present = false;
  std::optional<std::string> error;
  ProjectDefinitions definitions;

  bool usable() const { return present && !error; }
};

// Reads root/.mcp.json without following a link and without blocking:
// anything but a regular file is "not_a_file".
ProjectFile read_project_file(const std::filesystem::path& root);

// The same for the file's bytes once read (leading U+FEFF skipped).
ProjectFile parse_project_file(std::string_view bytes);

// The env entries of a stdio server, the headers of an http server.
const FileEntries& file_entries(const ProjectTransport& transport);

// The JSON form of a definition ({name, transport{kind, …}}).
json to_json(const ProjectServer& server);
json to_json(const FileValue& value);
json to_json(const FileEntries& entries);

}  // namespace vexlo
