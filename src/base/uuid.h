#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

// A random version-4 UUID: 16 bytes from the system's random source with the
// version and variant bits set, as 36 lower-case characters with hyphens.
// Nothing when the random source fails.
std::optional<std::string> random_uuid();

// Whether `text` has the shape random_uuid gives: 36 characters, lower-case
// hexadecimal digits with hyphens after the 8th, 12th, 16th and 20th.
bool has_uuid_shape(std::string_view text);

}  // namespace vexlo
