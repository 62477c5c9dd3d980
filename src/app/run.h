#pragma once
// Start-up of the app: builds the application context, sets up, opens
// window "main" with the page and runs the event loop until the one exit.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/gtk_host.h"

namespace vexlo {

struct Managed;

// What a test program changes of the app; the app itself runs with none.
struct RunOptions {
  // Answers the page's requests instead of the embedded page.
  std::function<std::optional<platform::PageResponse>(std::string_view path)> serve;
  // Called on the event-loop thread once window "main" exists.
  std::function<void(Managed& managed, platform::Host& host)> started;
};

[[noreturn]] void run(const std::vector<std::string>& args, const RunOptions& run_options = {});

}  // namespace vexlo
