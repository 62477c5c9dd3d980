// The page's calls of the service's account, billing, plan, usage, legal
// and support endpoints.
#include "api/allowed_calls.h"
#include "api/api_commands.h"
#include "api/api_state.h"
#include "api/reply.h"
#include "api/token_store.h"
#include "command/managed.h"

namespace vexlo {

namespace {

constexpr std::size_t min_path_bytes = 5;
constexpr std::size_t max_path_bytes = 200;
// Limit on the serialized JSON body, checked after dump_json; a larger body returns
// request_too_large without any request.
constexpr std::size_t max_call_body_bytes = 65'536;

// The text rules every api_call path meets before it is looked up.
bool path_text_allowed(std::string_view path) {
  // Example: "/api/x" (6 bytes) passes, "/api/a/../b" fails on "..", and any "%", "#" or backslash
  // fails, so encoded or fragment forms never reach the lookup.
  return path.size() >= min_path_bytes && path.size() <= max_path_bytes && path.starts_with("/api/") &&
         path.find("..") == std::string_view::npos && path.find_first_of("#%\\") == std::string_view::npos;
}

// Adds the token as `access` says; false when a required one is missing.
bool authorize(ApiState& api, HttpRequest& request, const std::string& origin, AccessClass access) {
  if (access == AccessClass::open_call) return true;
  auto token = current_token(api, origin);
  if (token) {
    add_token(request, *token);
    return true;
  }
  // A missing token is fine for optional calls; only required ones fail, which api_call and
  // api_json turn into unauthorized().
  return access != AccessClass::required;
}

json send(ApiState& api, HttpRequest request) {
  auto reply = api.client().fetch(std::move(request));
  if (!reply) return network_error_json(reply.error());
  return api_response(reply->status, reply_body_json(*reply));
}

}  // namespace

CommandResult api_call(Invocation& in) {
  VX_ARG(method, std::string, "method");
  VX_ARG(path, std::string, "path");
  VX_OPT_ARG(body, json, "body");
  ApiState& api = *in.managed.api;

  if (!path_text_allowed(path)) return path_not_allowed();
  const auto question = path.find('?');
  // The lookup uses the path without its query, while the request still sends the full path.
  const std::string_view proper = std::string_view(path).substr(0, question);
  if (question != std::string::npos) {
    const std::string_view query = std::string_view(path).substr(question + 1);
    // A query is allowed only on a legal page and only as exactly "locale=en" or "locale=tr":
    // "/api/legal/terms?locale=tr" passes, "/api/plans?locale=en" is refused.
    if (!is_legal_page(proper) || (query != "locale=en" && query != "locale=tr")) return path_not_allowed();
  }
  const auto access = allowed_call(method, proper);
  if (!access) return path_not_allowed();
  std::optional<std::string> body_text;
  if (body) {
    body_text = dump_json(*body);
    if (body_text->size() > max_call_body_bytes) return request_too_large();
  }

  // Read once so the token authorize picks belongs to the same origin as the URL.
  const std::string origin = api.current_base();
  HttpRequest request(method, origin + path, api.limits().call);
  if (!authorize(api, request, origin, *access)) return unauthorized();
  if (body_text) add_json_body(request, std::move(*body_text));
  json answer = send(api, std::move(request));
  // A confirmed account deletion ends the sign-in.
  if (method == "DELETE" && path == "/api/account" && answer["status"] == 200) delete_token(api);
  return answer;
}

// Skips api_call's text rules because the path must equal one of three fixed strings; there is no
// body and no query.
CommandResult api_json(Invocation& in) {
  VX_ARG(path, std::string, "path");
  ApiState& api = *in.managed.api;
  const auto access = allowed_json_path(path);
  if (!access) return path_not_allowed();
  const std::string origin = api.current_base();
  HttpRequest request("GET", origin + path, api.limits().json);
  if (!authorize(api, request, origin, *access)) return unauthorized();
  return send(api, std::move(request));
}

}  // namespace vexlo
