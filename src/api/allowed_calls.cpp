/*
 * Decides which method and path pairs the page may send through the service proxy, and whether
 * each call carries the sign-in token. allowed_call first scans the fixed table for an exact match
 * of both strings. It then accepts GET on legal pages, and on crypto order paths whose trailing id
 * passes a character check. allowed_json_path answers separately for the api_json command, from
 * three exact paths.
 */
#include "api/allowed_calls.h"

#include <array>

namespace vexlo {
namespace {

struct Row {
  std::string_view method;
  std::string_view path;
  AccessClass access;
};

using enum AccessClass;

// Matched by exact, case-sensitive equality, so "get" or a trailing "/" finds no row; the first
// matching row decides the class.
constexpr std::array<Row, 31> fixed_rows{{
    {"GET", "/api/plans", open_call},
    {"GET", "/api/legal", open_call},
    {"GET", "/api/usage", required},
    {"GET", "/api/auth/me", required},
    {"GET", "/api/account", required},
    {"GET", "/api/account/export", required},
    {"GET", "/api/account/sessions", required},
    {"GET", "/api/account/consents", required},
    {"GET", "/api/account/preferences", required},
    {"GET", "/api/account/billing-profile", required},
    {"GET", "/api/billing/options", required},
    {"GET", "/api/billing/orders", required},
    {"PUT", "/api/account/billing-profile", required},
    {"PATCH", "/api/account/preferences", required},
    {"DELETE", "/api/account/billing-profile", required},
    {"DELETE", "/api/account/sessions", required},
    {"DELETE", "/api/account", required},
    {"POST", "/api/auth/signup", open_call},
    {"POST", "/api/auth/password/forgot", open_call},
    {"POST", "/api/auth/password/reset", open_call},
    {"POST", "/api/locale", optional},
    {"POST", "/api/contact", optional},
    {"POST", "/api/auth/verify", optional},
    {"POST", "/api/auth/email/confirm", optional},
    {"POST", "/api/reports", required},
    {"POST", "/api/auth/verify/resend", required},
    {"POST", "/api/account/email", required},
    {"POST", "/api/account/password", required},
    {"POST", "/api/billing/checkout", required},
    {"POST", "/api/billing/crypto/checkout", required},
    {"POST", "/api/account/subscription/cancel", required},
}};

constexpr std::string_view legal_prefix = "/api/legal/";
constexpr std::string_view crypto_order_prefix = "/api/billing/crypto/orders/";

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

template <class Pred>
bool all_of(std::string_view text, Pred pred) {
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

// Example: "/api/billing/crypto/orders/" + "ab12" is refused because the id has 4 characters,
// fewer than 10; an id of 10 to 64 letters, digits, "_" or "-" is accepted.
bool is_crypto_order(std::string_view path) {
  if (!path.starts_with(crypto_order_prefix)) return false;
  const auto id = path.substr(crypto_order_prefix.size());
  return id.size() >= 10 && id.size() <= 64 &&
         all_of(id, [](char c) { return is_lower_alnum(c) || is_upper(c) || c == '_' || c == '-'; });
}

}  // namespace

// Example: "/api/legal/" alone leaves an empty slug and is refused, "/api/legal/terms-2" passes,
// and "/api/legal/Terms" fails on the upper-case letter.
bool is_legal_page(std::string_view path) {
  if (path == "/api/legal") return true;
  if (!path.starts_with(legal_prefix)) return false;
  const auto slug = path.substr(legal_prefix.size());
  return !slug.empty() && slug.size() <= 64 && all_of(slug, [](char c) { return is_lower_alnum(c) || c == '-'; });
}

std::optional<AccessClass> allowed_call(std::string_view method, std::string_view path) {
  for (const auto& row : fixed_rows) {
    if (row.method == method && row.path == path) return row.access;
  }
  // Reached only when no table row matched; both patterns accept GET only.
  if (method == "GET" && is_legal_page(path)) return open_call;
  if (method == "GET" && is_crypto_order(path)) return required;
  return std::nullopt;
}

std::optional<AccessClass> allowed_json_path(std::string_view path) {
  if (path == "/api/auth/me" || path == "/api/usage") return required;
  if (path == "/api/plans") return open_call;
  return std::nullopt;
}

}  // namespace vexlo
