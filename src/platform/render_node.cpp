/*
 * Looks for a renderD* entry in the given folder that access() reports readable and writable; a
 * folder that cannot be listed answers false.
 */
#include "platform/render_node.h"

#include <unistd.h>

#include <string>
#include <system_error>

namespace vexlo::platform {

bool gpu_render_node_available(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dri_dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace vexlo::platform
