#pragma once
// The rules every MCP server definition is held to, whether a project's
// .mcp.json declares it or the user saves it: names, commands, arguments,
// URLs, header names and entry values. Errors are the MCP code words.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vexlo {

// Limits of a definition, in characters or bytes as named.
constexpr std::size_t max_server_name_chars = 40;
constexpr std::size_t max_command_bytes = 1'024;
constexpr std::size_t max_args = 64;
constexpr std::size_t max_arg_bytes = 4'096;
constexpr std::size_t max_entries = 64;
constexpr std::size_t max_placeholder_name_chars = 128;
constexpr std::size_t max_header_name_chars = 64;
constexpr std::size_t max_value_bytes = 2'000;
constexpr std::size_t max_url_bytes = 2'048;

// An env or header value of a project file: a literal text, or a placeholder
// "${NAME}" for a secret (whose name is the entry's own, not NAME).
struct FileValue {
  enum class Kind { literal, placeholder };
  Kind kind = Kind::literal;
  std::string value;  // the literal text, or the name inside the marks

  bool operator==(const FileValue&) const = default;
};

std::string_view kind_text(FileValue::Kind kind);

// 1 to 40 characters: an ASCII letter or digit, then letters, digits, "-",
// "." or "_".
bool check_server_name(std::string_view name);
// "invalid_command" unless at most 1,024 bytes, not blank, and free of
// control characters (below U+0020 and U+007F to U+009F).
std::expected<void, std::string> check_command(std::string_view command);
// "invalid_args" for more than 64 arguments or one over 4,096 bytes or
// holding NUL, LF or CR.
std::expected<void, std::string> check_args(const std::vector<std::string>& args);
// 1 to 128 characters: an ASCII letter or "_", then letters, digits or "_".
bool is_placeholder_name(std::string_view name);
// 1 to 64 ASCII letters, digits or "-", and none of the headers the
// transport sets itself (compared without letter case).
bool check_header_name(std::string_view name);

// A server URL that passed check_url.
struct CheckedUrl {
  std::string href;  // the parsed URL, serialized
};

// Parses the trimmed text by the WHATWG URL standard: https with a host, or
// http to a loopback host; no credentials, no fragment, at most 2,048 bytes.
// Errors: "invalid_url", "invalid_url: credentials in the URL; use a header
// instead", "insecure_url".
std::expected<CheckedUrl, std::string> check_url(std::string_view text);

// A project file's entry value: "value_not_string", "invalid_value" (over
// 2,000 bytes or holding NUL), else a placeholder or a literal.
std::expected<FileValue, std::string> parse_file_value(const json& value);

// "invalid_secret" for over 2,000 bytes or NUL, and in header form for CR or LF.
std::expected<void, std::string> check_value_text(std::string_view text, bool header_form);

}  // namespace vexlo
