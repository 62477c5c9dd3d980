#pragma once
// What every service request command shares: the answer {status, body},
// the proxy's own refusals, the network-failure answer, reading a reply
// body, and the token and JSON-body headers.
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "base/json.h"

namespace vexlo {

// Refusal codes of the proxy and their statuses.
inline constexpr std::string_view path_not_allowed_code = "path_not_allowed";
inline constexpr std::string_view unauthorized_code = "unauthorized";
inline constexpr std::string_view request_too_large_code = "request_too_large";

// ApiResponse: {"status", "body"}.
json api_response(unsigned status, json body);
// {"error": {"code": code}}.
json error_body(std::string_view code);
// The proxy's refusals before anything is sent.
json path_not_allowed();   // 400
json unauthorized();       // 401
json request_too_large();  // 413

// "timeout" or "offline".
std::string_view failure_code(NetFailure failure);
// Status 0 with {"error": {"code": "timeout" | "offline"}}.
json network_error_json(NetFailure failure);

// The JSON value of `text`; null when it is not exactly one JSON value.
json parse_reply_json(std::string_view text);

// The body as text in the charset that `content_type` names (UTF-8 when it
// names none or an unknown one); a byte-order mark decides first and is
// removed; malformed bytes become U+FFFD.
std::string decode_reply_text(std::string_view bytes, std::string_view content_type);

// The reply's body as JSON: null when it broke off, is empty or not JSON.
json reply_body_json(const HttpReply& reply);

// "authorization: Bearer <token>".
void add_token(HttpRequest& request, std::string_view token);
// `text` as the body with "content-type: application/json".
void add_json_body(HttpRequest& request, std::string text);

}  // namespace vexlo
