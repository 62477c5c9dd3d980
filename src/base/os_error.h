#pragma once
#include <string>
#include <system_error>

namespace vexlo {

// "<system message> (os error N)", the message taken in the C locale.
std::string os_error_text(int code);
// The system message alone ("No such file or directory").
std::string os_error_message(int code);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace vexlo
