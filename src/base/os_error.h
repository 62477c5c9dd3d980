#pragma once
#include <filesystem>
#include <string>
#include <system_error>

namespace vexlo {

// "<system message> (os error N)", the message taken in the C locale.
std::string os_error_text(int code);
// The system message alone ("No such file or directory").
std::string os_error_message(int code);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }
// "<path>: <system message> (os error N)": what failed on which file.
std::string path_error_text(const std::filesystem::path& path, int code);

}  // namespace vexlo
