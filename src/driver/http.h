#pragma once
// The little HTTP/1.1 the test bridge needs: one request head in, one
// response out, then the connection closes (or becomes a WebSocket).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::http {

// Most bytes of a request head.
constexpr std::size_t max_head_bytes = 16'384;

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::map<std::string, std::string> headers;  // names lower-cased; repeated ones joined with ", "

  std::string_view path() const;
  // The value of query parameter `name` (not percent-decoded), if present.
  std::optional<std::string> query(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
};

// The request in `head` (the bytes before the blank line); nullopt when it
// is not a well-formed HTTP/1.1 request head.
std::optional<Request> parse_request_head(std::string_view head);

// True when the comma-separated header value holds `token` (ASCII case-insensitive).
bool header_has_token(std::string_view value, std::string_view token);

// A complete response with Content-Length and "Connection: close".
std::string response(int status, std::string_view reason, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view body);

}  // namespace vexlo::http
