/*
 * Returns a transport's secret entry names: its header keys when it is http, otherwise its env
 * keys.
 */
#include "mcp/config/user_server.h"

namespace vexlo {

const std::vector<std::string>& secret_keys(const TransportConfig& transport) {
  if (const auto* http = std::get_if<HttpConfig>(&transport)) return http->header_keys;
  return std::get<StdioConfig>(transport).env_keys;
}

}  // namespace vexlo
