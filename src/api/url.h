#pragma once
// URL parsing by the WHATWG URL standard, as far as the program needs it: the
// scheme, the user information, the host (see url_host.h), the port, the path
// with its dot segments removed, the query and the fragment, each
// percent-encoded as the standard serializes it.
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::url {

struct ParsedUrl {
  std::string scheme;               // lower-cased
  bool has_user_info = false;       // a user name or a password that is not empty
  std::string username;             // percent-encoded
  std::string password;             // percent-encoded
  std::optional<std::string> host;  // nullopt: the URL has no host
  std::optional<unsigned> port;     // nullopt: none or the scheme's default
  std::string path;
  bool has_query = false;
  std::string query;  // after "?", percent-encoded
  bool has_fragment = false;
  std::string fragment;  // after "#", percent-encoded

  // The standard's serialization of the whole URL.
  std::string href() const;
};

// Parses an absolute URL (leading and trailing C0 controls and spaces are
// dropped, tabs and line breaks removed); nullopt when it is not one.
std::optional<ParsedUrl> parse_url(std::string_view input);

}  // namespace vexlo::url
