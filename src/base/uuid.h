#pragma once
#include <optional>
#include <string>

namespace vexlo {

// A random version-4 UUID: 16 bytes from the system's random source with the
// version and variant bits set, as 36 lower-case characters with hyphens.
// Nothing when the random source fails.
std::optional<std::string> random_uuid();

}  // namespace vexlo
