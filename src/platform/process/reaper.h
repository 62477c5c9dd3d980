#pragma once
// The reaper's own work, the body of the vexlo-reaper program: see
// reaper_protocol.h for what it does and how it is spoken to.

namespace vexlo::platform {

// Runs the reaper on the descriptors it was started with; its exit code.
int run_reaper();

}  // namespace vexlo::platform
