#pragma once
// What the launch arguments tell the desktop integration.
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

// True when one argument (the program path included) is exactly "--minimized".
bool started_hidden(const std::vector<std::string>& args);

// The first argument that is valid UTF-8 and, trimmed, is at most 4096 bytes, longer than
// "vexlo://", starts with it (ASCII case-insensitive) and holds no white space
// or control character.
std::optional<std::string> find_deep_link(const std::vector<std::string>& args);

}  // namespace vexlo
