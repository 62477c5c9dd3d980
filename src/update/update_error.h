#pragma once
// The error value of the update commands: a code word the page translates
// and the updater's English description of the failure.
#include <string>
#include <string_view>

#include "base/json.h"

namespace vexlo {

namespace update_code {
inline constexpr std::string_view busy = "busy";
inline constexpr std::string_view no_update = "no_update";
inline constexpr std::string_view manifest = "manifest";
inline constexpr std::string_view network = "network";
inline constexpr std::string_view unavailable = "unavailable";
inline constexpr std::string_view signature = "signature";
inline constexpr std::string_view disk = "disk";
inline constexpr std::string_view insecure = "insecure";
inline constexpr std::string_view install = "install";
}  // namespace update_code

struct UpdateError {
  std::string_view code;
  std::string message;
};

UpdateError new_update_error(std::string_view code, std::string message);

// {"code", "message"}.
json to_json(const UpdateError& error);

}  // namespace vexlo
