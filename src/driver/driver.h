#pragma once
// vexlo-driver: runs the app's set-up without a window and carries the wire
// format over standard input and output, one JSON text per line; with
// --serve, over the WebSocket of the browser-test bridge instead (serve.h).
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class UpdateState;

// What a test build of the driver changes.
struct DriverOptions {
  // The updater's state; the shipped one when null.
  std::shared_ptr<UpdateState> update;
  // Whether the driver takes the data folder's lock, as the app does, and
  // refuses to run beside another program that holds it. Only a test build
  // works without it, for the tests of what the stores do when several
  // processes change one data folder all the same.
  bool lock_data_folder = true;
};

// Runs the driver and never returns.
[[noreturn]] void run_driver(const std::vector<std::string>& args, DriverOptions options = {});

}  // namespace vexlo
