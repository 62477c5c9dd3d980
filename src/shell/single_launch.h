#pragma once
// The program's one instance per user, at start and while it runs.
#include <memory>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "shell/deep_links.h"

namespace vexlo {

class ShellState;
namespace platform {
class Host;
}

// Called at start of the app, before GTK and WebKit start: when another
// instance runs, hands it this launch and ends the process with 0.
// Otherwise this process is the first and gets the server that hears later
// launches. When neither can be had, nothing starts: the cause is reported
// (fail_launch) and the process ends with 1.
std::unique_ptr<platform::InstanceServer> claim_single_launch(const std::vector<std::string>& args);

// Each later launch taken by the server `st` holds runs handle_second_instance
// on the event-loop thread of `host`, including the ones that arrived while
// the program started.
void serve_later_launches(ShellState& st, platform::Host& host, LaunchOutlet outlet);

}  // namespace vexlo
