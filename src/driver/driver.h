#pragma once
// vexlo-driver: runs the app's set-up without a window and carries the wire
// format over standard input and output, one JSON text per line; with
// --serve, over the WebSocket of the browser-test bridge instead (serve.h).
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class UpdateState;

// Runs the driver and never returns. The updater's state is the shipped one
// unless `update` is given (a test build's driver).
[[noreturn]] void run_driver(const std::vector<std::string>& args, std::shared_ptr<UpdateState> update = nullptr);

}  // namespace vexlo
