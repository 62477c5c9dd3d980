#pragma once
// The fixed list of service calls the page may make through api_call, and
// which of them carry the sign-in token.
#include <optional>
#include <string_view>

namespace vexlo {

enum class AccessClass {
  open_call,  // never carries the token
  optional,   // carries it when there is one
  required,   // needs it; refused with 401 without one
};

// A legal page: "/api/legal" or "/api/legal/" + 1 to 64 of a-z, 0-9, "-".
bool is_legal_page(std::string_view path);

// The class of `method` (exact, upper case) on `path` (without query), or
// nullopt when the pair is not allowed.
std::optional<AccessClass> allowed_call(std::string_view method, std::string_view path);

// The class of a path of api_json, or nullopt.
std::optional<AccessClass> allowed_json_path(std::string_view path);

}  // namespace vexlo
