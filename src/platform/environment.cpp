/*
 * Copies the process environment into name/value pairs and, before GTK starts, turns the session
 * bus off when neither a bus address nor a bus socket under the runtime folder exists.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vexlo::platform {

std::vector<std::pair<std::string, std::string>> environment_variables() {
  std::vector<std::pair<std::string, std::string>> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    // Entries with no '=' or an empty name are skipped; "A=b=c" gives ("A", "b=c"), since only the
    // first '=' splits.
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return out;
}

void go_without_a_stray_session_bus() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool runtime_bus = runtime != nullptr && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
  if ((bus == nullptr || *bus == '\0') && !runtime_bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
  }
}

}  // namespace vexlo::platform
