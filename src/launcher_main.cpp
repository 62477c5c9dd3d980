#include <string>
#include <vector>

#include "platform/process.h"
#include "shell/launcher.h"

int main(int argc, char** argv) {
  // Held until the program this launch becomes is ready to hear them (the
  // mask outlives exec), so a quit asked while it loads still goes in order.
  vexlo::platform::block_termination_signals();
  vexlo::platform::ignore_write_signals();
  const int code = vexlo::run_launcher(std::vector<std::string>(argv, argv + argc));
  vexlo::platform::unblock_termination_signals();
  return code;
}
