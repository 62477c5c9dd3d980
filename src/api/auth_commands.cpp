// Sign-in and sign-out.
#include "api/api_commands.h"
#include "api/api_state.h"
#include "api/reply.h"
#include "api/token_store.h"
#include "base/text.h"
#include "command/managed.h"

namespace vexlo {

namespace {
constexpr std::size_t max_email_bytes = 320;
// Characters, not bytes: sign-up and reset let the user choose up to 200
// characters, and an account must be able to sign in with any of them.
constexpr std::size_t max_password_chars = 200;
// Returned for an oversized email or password before any request is sent.
constexpr std::string_view invalid_login_message = "Geçersiz giriş.";
}  // namespace

CommandResult auth_login(Invocation& in) {
  VX_ARG(email, std::string, "email");
  VX_ARG(password, std::string, "password");
  ApiState& api = *in.managed.api;
  // The email limit counts bytes, the password limit characters, so 200 two-byte characters still
  // pass.
  if (email.size() > max_email_bytes || char_count(password) > max_password_chars) {
    return std::unexpected(json(invalid_login_message));
  }
  // Read once, so the request and the cached token use the same origin even if set_base runs
  // meanwhile.
  const std::string origin = api.current_base();
  HttpRequest request("POST", origin + "/api/auth/token", api.limits().login);
  // Only the email is trimmed; the password is sent exactly as typed.
  add_json_body(request, dump_json(json{{"email", trim_white_space(email)}, {"password", password}}));
  auto reply = api.client().fetch(std::move(request));
  if (!reply) return network_error_json(reply.error());
  json body = reply_body_json(*reply);
  if (reply->status != 200) {
    // Whatever the service answers, the token never reaches the page.
    take_token(body);
    return api_response(reply->status, std::move(body));
  }
  // A 200 reply without a non-empty string token is treated as a bad service reply and becomes
  // 502.
  const json* token = body.is_object() && body.contains("token") ? &body["token"] : nullptr;
  if (token == nullptr || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return api_response(502, error_body("invalid_response"));
  }
  const std::string text = token->get<std::string>();
  // The token is stored first; when storing fails the cache stays unchanged and the page gets 500
  // keyring_failed.
  if (auto stored = store_token(api, text, origin); !stored) {
    return api_response(500, json{{"error", {{"code", "keyring_failed"}, {"message", stored.error()}}}});
  }
  {
    std::lock_guard guard(api.token_mutex);
    api.token = CachedToken{text, origin};
  }
  // As on failure, take_token runs on the body before the page gets it.
  take_token(body);
  return api_response(200, std::move(body));
}

CommandResult auth_logout(Invocation& in) {
  ApiState& api = *in.managed.api;
  const std::string origin = api.current_base();
  bool clear_local_chats = false;
  // The service is told only when a token exists for this origin; the local token is removed in
  // every case.
  if (auto token = current_token(api, origin)) {
    HttpRequest request("POST", origin + "/api/auth/logout", api.limits().logout);
    add_token(request, *token);
    auto reply = api.client().fetch(std::move(request));
    if (reply && reply->status >= 200 && reply->status <= 299) {
      const json body = reply_body_json(*reply);
      if (body.is_object()) {
        const auto it = body.find("clearLocalChats");
        // Only a literal true in a 2xx reply asks the page to clear local chats; a failed or odd
        // reply yields false.
        clear_local_chats = it != body.end() && it->is_boolean() && it->get<bool>();
      }
    }
  }
  // The sign-in ends here whatever the service said.
  delete_token(api);
  return json(clear_local_chats);
}

CommandResult auth_has_token(Invocation& in) { return json(has_token(*in.managed.api)); }

}  // namespace vexlo
