#pragma once
// Start-up of the app: builds the application context, sets up, opens
// window "main" with the page and runs the event loop until the one exit.
#include <string>
#include <vector>

namespace vexlo {

[[noreturn]] void run(const std::vector<std::string>& args);

}  // namespace vexlo
