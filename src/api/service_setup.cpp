/*
 * Picks the service origin at start and builds the proxy state around it. The HTTP client is
 * created first, so a libcurl failure returns before any origin is read; the chosen origin and
 * whether it came from the environment then go to ApiState.
 */
#include "api/service_setup.h"

#include <cstdlib>

#include "api/api_state.h"
#include "api/http_client.h"
#include "api/origin.h"
#include "base/utf8.h"
#include "config/app_config.h"
#include "store/json_file.h"

namespace vexlo {

ServiceOrigin choose_service_origin(const std::filesystem::path& data_dir) {
  std::optional<std::string> from_env;
  // A variable that is not valid UTF-8 or not a valid origin is treated as unset, so a bad value
  // falls through to server.json instead of stopping start-up.
  if (const char* value = std::getenv("VEXLO_API_URL"); value != nullptr && is_valid_utf8(value)) {
    if (auto valid = validate_origin(value)) from_env = std::move(*valid);
  }
  // Read whether or not the variable gave an origin.
  std::optional<std::string> stored;
  const json document = read_json_file(data_dir / "server.json", server_cap_bytes);
  if (document.is_object()) {
    const auto it = document.find("base");
    if (it != document.end() && it->is_string()) {
      if (auto valid = validate_origin(it->get<std::string>())) stored = std::move(*valid);
    }
  }
  // The environment wins over a stored origin, and only then is from_env true.
  if (from_env) return {std::move(*from_env), true};
  if (stored) return {std::move(*stored), false};
  return {std::string(config::default_origin), false};
}

std::expected<std::shared_ptr<ApiState>, std::string> make_api_state(
    const std::filesystem::path& data_dir, std::shared_ptr<platform::CredentialStore> credentials) {
  const ApiLimits limits;
  auto client = HttpClient::create({std::string(config::user_agent), limits.connect});
  if (!client) return std::unexpected("http client: " + client.error());
  ServiceOrigin origin = choose_service_origin(data_dir);
  return std::make_shared<ApiState>(std::string(config::identifier), std::move(*client), std::move(origin.base),
                                    origin.from_env, std::move(credentials), limits);
}

}  // namespace vexlo
