#pragma once
// The program's own environment variables.
#include <string>
#include <utility>
#include <vector>

namespace vexlo::platform {

// Every variable as (name, value), in the order the environment holds them.
std::vector<std::pair<std::string, std::string>> environment_variables();

}  // namespace vexlo::platform
