/*
 * Keeps the sign-in token bound to the origin that issued it. store_token writes it with the
 * origin as an attribute; current_token serves it from the ApiState cache or the store under
 * token_mutex; delete_token clears both. Each store access first opens the store through
 * token_store_entry.
 */
#include "api/token_store.h"

#include "api/api_state.h"
#include "base/text.h"
#include "platform/credentials.h"

namespace vexlo {

std::expected<void, std::string> token_store_entry(ApiState& api) {
  if (auto opened = api.credentials().open(); !opened) {
    return std::unexpected(fill("Kimlik deposu açılamadı: {}", {opened.error()}));
  }
  return {};
}

std::expected<void, std::string> store_token(ApiState& api, std::string_view token, std::string_view origin) {
  if (auto entry = token_store_entry(api); !entry) return entry;
  platform::CredentialAttributes attributes{{std::string(token_origin_attribute), std::string(origin)}};
  if (auto written = api.credentials().write(api.service_name(), token_user, token, attributes); !written) {
    return std::unexpected(fill("Token kimlik deposuna yazılamadı: {}", {written.error()}));
  }
  return {};
}

void delete_token(ApiState& api) {
  {
    // The cache is emptied before the store is touched, so even when the store cannot be opened or
    // the removal fails, no request gets the old token from memory.
    std::lock_guard guard(api.token_mutex);
    api.token.reset();
  }
  if (!token_store_entry(api)) return;
  (void)api.credentials().remove(api.service_name(), token_user);
}

std::optional<std::string> current_token(ApiState& api, std::string_view origin) {
  // A request that still holds an origin that is no longer current gets
  // nothing and changes nothing.
  if (api.current_base() != origin) return std::nullopt;
  std::lock_guard guard(api.token_mutex);
  if (api.token) {
    if (api.token->origin == origin) return api.token->token;
    // A cached token of another origin is dropped and the store is read instead; the lock is held
    // throughout, so concurrent callers cannot race on the cache.
    api.token.reset();
  }
  if (!token_store_entry(api)) return std::nullopt;
  auto stored = api.credentials().read(api.service_name(), token_user);
  if (!stored || !*stored || (*stored)->secret.empty()) return std::nullopt;
  const auto& attributes = (*stored)->attributes;
  const auto issued_by = attributes.find(token_origin_attribute);
  if (issued_by == attributes.end() || issued_by->second != origin) {
    // Issued by another service (or of unknown origin): never sent here.
    (void)api.credentials().remove(api.service_name(), token_user);
    return std::nullopt;
  }
  api.token = CachedToken{(*stored)->secret, std::string(origin)};
  return api.token->token;
}

bool has_token(ApiState& api) { return current_token(api, api.current_base()).has_value(); }

void take_token(json& body) {
  if (body.is_object()) body.erase("token");
}

}  // namespace vexlo
