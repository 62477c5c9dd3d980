#pragma once
// The program's own environment variables.
#include <string>
#include <utility>
#include <vector>

namespace vexlo::platform {

// Every variable as (name, value), in the order the environment holds them.
std::vector<std::pair<std::string, std::string>> environment_variables();

// Before GTK starts: without a session bus, GLib would start one of its own
// (dbus-launch) that outlives the program; this makes it go without instead
// (no accessibility bridge, no Secret Service), so nothing the program
// started stays behind. Changes nothing where a session bus runs.
void go_without_a_stray_session_bus();

}  // namespace vexlo::platform
