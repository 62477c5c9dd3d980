#include "platform/opener.h"

#include <gio/gio.h>

namespace vexlo::platform {

std::expected<void, std::string> open_default_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) != FALSE) return {};
  std::string message = error != nullptr ? error->message : "no program opens " + uri;
  if (error != nullptr) g_error_free(error);
  return std::unexpected(message);
}

}  // namespace vexlo::platform
