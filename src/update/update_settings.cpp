#include "update/update_settings.h"

#include "config/app_config.h"

namespace vexlo {

// Keeps the struct's default limits and fills only the manifest address (default origin plus
// manifest path) and the release key.
UpdateSettings shipped_update_settings() {
  UpdateSettings settings;
  settings.manifest_url = std::string(config::default_origin) + std::string(config::update_manifest_path);
  settings.public_key = std::string(config::update_public_key);
  return settings;
}

}  // namespace vexlo
