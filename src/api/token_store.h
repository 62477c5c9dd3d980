#pragma once
// The sign-in token: one credential-store entry (service name = the
// application identifier, user "api-token", secret = the token) that also
// records the origin that issued it, plus a cached copy in ApiState. A token
// is only ever handed out for the origin that issued it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vexlo {

class ApiState;

inline constexpr std::string_view token_user = "api-token";
// Extra attribute of the entry: the origin the token was issued by.
inline constexpr std::string_view token_origin_attribute = "origin";

// Reaches the credential store, or "Kimlik deposu açılamadı: {}".
std::expected<void, std::string> token_store_entry(ApiState& api);
// Writes the entry (not the cache), or the refusal of token_store_entry or
// "Token kimlik deposuna yazılamadı: {}".
std::expected<void, std::string> store_token(ApiState& api, std::string_view token, std::string_view origin);
// Empties the cache, then removes the entry; ignores every failure.
void delete_token(ApiState& api);
// The token for requests to `origin`: from the cache, else from the store.
// A stored token of another origin counts as none and is removed.
std::optional<std::string> current_token(ApiState& api, std::string_view origin);
// A token for the current origin exists.
bool has_token(ApiState& api);
// Removes the member "token" from an object.
void take_token(json& body);

}  // namespace vexlo
