#pragma once
// Absolute URLs by the WHATWG URL standard: parsing (no base URL) and the
// standard's serialisation, for the service origin and for links opened in
// the browser.
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::url {

struct Url {
  std::string scheme;                   // lower case
  std::string username;                 // percent-encoded
  std::string password;                 // percent-encoded
  std::optional<std::string> host;      // serialised; nullopt: the URL has no host
  std::optional<unsigned> port;         // nullopt: none or the scheme's default
  std::string path;                     // serialised ("/..." or an opaque path)
  std::optional<std::string> query;     // percent-encoded, without "?"
  std::optional<std::string> fragment;  // percent-encoded, without "#"

  bool has_user_info() const { return !username.empty() || !password.empty(); }
  // The serialisation ("href").
  std::string href() const;
};

// The URL in `text`, or nullopt when it is not a valid absolute URL.
std::optional<Url> parse_url(std::string_view text);

}  // namespace vexlo::url
