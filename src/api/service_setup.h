#pragma once
// Creating the service proxy's state at start: the origin from
// VEXLO_API_URL, else from server.json, else the default; the HTTP client.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace vexlo {

class ApiState;
namespace platform {
class CredentialStore;
}

struct ServiceOrigin {
  std::string base;
  bool from_env = false;
};

// Invalid values are skipped silently; nothing is written.
ServiceOrigin choose_service_origin(const std::filesystem::path& data_dir);

// Fails with "http client: <libcurl's text>" when the client cannot be built.
std::expected<std::shared_ptr<ApiState>, std::string> make_api_state(
    const std::filesystem::path& data_dir, std::shared_ptr<platform::CredentialStore> credentials);

}  // namespace vexlo
