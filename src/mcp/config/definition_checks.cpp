/*
 * Validates the pieces of an MCP server definition one rule at a time, keeping nothing between
 * calls. Each check returns a bool or an expected whose error is a short code word.
 * parse_file_value splits an entry value into a literal or a placeholder, and check_value_text
 * then bounds a literal's text, also barring CR and LF from header values.
 */
#include "mcp/config/definition_checks.h"

#include <array>

#include "api/url.h"
#include "base/text.h"

namespace vexlo {
namespace {

// Plain byte-range comparisons, so the result does not depend on the locale or on whether char is
// signed; bytes of multibyte UTF-8 never count as letters or digits.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Headers the transport sets itself, or that would break the exchange.
constexpr std::array<std::string_view, 9> refused_headers{
    "host",           "content-length",       "content-type",      "accept",
    "mcp-session-id", "mcp-protocol-version", "transfer-encoding", "connection",
    "cookie",
};

constexpr std::string_view invalid_url = "invalid_url";

}  // namespace

// Any kind other than placeholder yields "literal"; these words go into the canonical definition
// text, so changing them changes every definition hash.
std::string_view kind_text(FileValue::Kind kind) {
  return kind == FileValue::Kind::placeholder ? "placeholder" : "literal";
}

bool check_server_name(std::string_view name) {
  if (name.empty() || name.size() > max_server_name_chars) return false;
  // The first character must be a letter or digit, so "-x", ".a" or "_b" fail while "a-b.c_d"
  // passes.
  if (!is_ascii_letter(name[0]) && !is_ascii_digit(name[0])) return false;
  for (char c : name.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::expected<void, std::string> check_command(std::string_view command) {
  const auto refused = std::unexpected(std::string("invalid_command"));
  if (command.size() > max_command_bytes || trim_white_space(command).empty()) return refused;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const auto c = static_cast<unsigned char>(command[i]);
    // Works byte by byte: C0 controls and DEL are refused here, and the C1 range is caught below
    // as its two-byte UTF-8 form.
    if (c < 0x20 || c == 0x7F) return refused;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < command.size()) {
      const auto next = static_cast<unsigned char>(command[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return refused;
    }
  }
  return {};
}

std::expected<void, std::string> check_args(const std::vector<std::string>& args) {
  const auto refused = std::unexpected(std::string("invalid_args"));
  if (args.size() > max_args) return refused;
  for (const auto& arg : args) {
    // The explicit length 3 keeps the NUL inside the set; built from the bare literal, the view
    // would end at its first character and the set would be empty.
    if (arg.size() > max_arg_bytes || arg.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
      return refused;
    }
  }
  return {};
}

bool is_placeholder_name(std::string_view name) {
  if (name.empty() || name.size() > max_placeholder_name_chars) return false;
  if (!is_ascii_letter(name[0]) && name[0] != '_') return false;
  for (char c : name.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

bool check_header_name(std::string_view name) {
  if (name.empty() || name.size() > max_header_name_chars) return false;
  // Lower-cases while checking, so the refused list matches in any letter case: "Content-Type"
  // becomes "content-type" and is refused.
  std::string lower;
  for (char c : name) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-') return false;
    lower.push_back(ascii_lower(c));
  }
  for (auto refused : refused_headers) {
    if (lower == refused) return false;
  }
  return true;
}

std::expected<CheckedUrl, std::string> check_url(std::string_view text) {
  const auto url = url::parse_url(trim_white_space(text));
  if (!url) return std::unexpected(std::string(invalid_url));
  if (url->has_user_info) return std::unexpected("invalid_url: credentials in the URL; use a header instead");
  // Credentials get their own message; a fragment or an over-long text gets the plain code word.
  // The byte bound is measured on the text as given, before trimming.
  if (url->has_fragment || text.size() > max_url_bytes) return std::unexpected(std::string(invalid_url));
  // Hosts are serialized with ASCII letters lower-cased already.
  const std::optional<std::string>& host = url->host;
  const bool has_host = host && !host->empty();
  const bool loopback =
      has_host && (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]" || *host == "::1");
  if (url->scheme == "https" && has_host) return CheckedUrl{url->href()};
  if (url->scheme == "http" && has_host) {
    if (loopback) return CheckedUrl{url->href()};
    // Plain http to any other host gets its own code; every other scheme falls through to
    // invalid_url.
    return std::unexpected("insecure_url");
  }
  return std::unexpected(std::string(invalid_url));
}

std::expected<FileValue, std::string> parse_file_value(const json& value) {
  if (!value.is_string()) return std::unexpected("value_not_string");
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() > max_value_bytes || text.find('\0') != std::string::npos) return std::unexpected("invalid_value");
  // A value is a placeholder only when the text between "${" and "}" is a valid placeholder name:
  // "${TOKEN}" gives placeholder TOKEN, while "${}" or "${1A}" stay literal.
  if (text.size() >= 3 && text.starts_with("${") && text.ends_with("}")) {
    const std::string_view name = std::string_view(text).substr(2, text.size() - 3);
    if (is_placeholder_name(name)) return FileValue{FileValue::Kind::placeholder, std::string(name)};
  }
  return FileValue{FileValue::Kind::literal, text};
}

std::expected<void, std::string> check_value_text(std::string_view text, bool header_form) {
  const auto refused = std::unexpected(std::string("invalid_secret"));
  if (text.size() > max_value_bytes || text.find('\0') != std::string_view::npos) return refused;
  // CR and LF are refused only in header form, where they could split a header line; env values
  // may hold them.
  if (header_form && text.find_first_of("\r\n") != std::string_view::npos) return refused;
  return {};
}

}  // namespace vexlo
