/*
 * Turns free text into a canonical service origin: the text is parsed as a URL and its parts are
 * checked in a fixed order, so the first rule broken decides which message comes back; only
 * scheme, host and a non-default port reach the result.
 */
#include "api/origin.h"

#include "api/url.h"
#include "base/text.h"
#include "config/app_config.h"

namespace vexlo {

std::string origin_path_message() {
  return fill("Yalnızca köken (ör. {}) girin; yol eklemeyin.", {config::default_origin});
}

std::expected<std::string, std::string> validate_origin(std::string_view text) {
  auto url = url::parse_url(trim_white_space(text));
  if (!url) return std::unexpected(std::string(origin_invalid_message));
  if (url->has_user_info || url->has_query || url->has_fragment) {
    return std::unexpected(std::string(origin_extras_message));
  }
  if (!url->path.empty() && url->path != "/") return std::unexpected(origin_path_message());
  if (!url->host || url->host->empty()) return std::unexpected(std::string(origin_no_host_message));
  const std::string& host = *url->host;
  const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  if (url->scheme == "http") {
    if (!loopback) return std::unexpected(std::string(origin_https_only_message));
  } else if (url->scheme != "https") {
    return std::unexpected(std::string(origin_scheme_message));
  }
  std::string origin = url->scheme + "://" + host;
  if (url->port) origin += ":" + to_text(*url->port);
  return origin;
}

}  // namespace vexlo
