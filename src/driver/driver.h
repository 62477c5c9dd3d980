#pragma once
// vexlo-driver: runs the app's set-up without a window and carries the wire
// format over standard input and output, one JSON text per line; with
// --serve, over the WebSocket of the browser-test bridge instead (serve.h).
#include <string>
#include <vector>

namespace vexlo {

// Runs the driver and never returns.
[[noreturn]] void run_driver(const std::vector<std::string>& args);

}  // namespace vexlo
