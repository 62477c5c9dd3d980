#pragma once
// Pieces of XDG desktop entries that start this program.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexlo::platform {

// The file this process runs (/proc/self/exe).
std::expected<std::filesystem::path, std::string> current_program_path();

// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped
// by a backslash and % doubled, then with the backslashes escaped once more,
// as the value of a string key. Check the text with exec_argument_allowed
// first.
std::string exec_argument(std::string_view text);

// An Exec argument must be UTF-8 without control characters.
bool exec_argument_allowed(std::string_view text);

}  // namespace vexlo::platform
