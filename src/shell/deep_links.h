#pragma once
// Links of the `vexlo` scheme and later launches: a launch handed over by a
// second process brings window "main" forward and passes its link on to the
// page, at once once the page has taken the waiting links, queued before.
// Every link is kept until a page has shown it.
#include <functional>
#include <string>
#include <vector>

#include "command/router.h"

namespace vexlo {

class ShellState;

// Where a later launch leads: window "main" and the page in it. Both run on
// the event-loop thread and report nothing.
struct LaunchOutlet {
  // Shows window "main", restores it and gives it the focus.
  std::function<void()> show_window;
  // Sends the event "deep-link" with the link to the page in window "main".
  std::function<void(const std::string& link)> send_link;
};

// A later launch with its arguments (the program path first) and working
// folder (not used), as bytes. Event-loop thread.
void handle_second_instance(ShellState& st, const std::vector<std::string>& args, const std::string& cwd,
                            const LaunchOutlet& outlet);

// deeplink_take, deeplink_shown (the page has shown a link it was given) and
// deeplink_dev_inject.
std::vector<CommandSpec> deep_link_commands();

}  // namespace vexlo
