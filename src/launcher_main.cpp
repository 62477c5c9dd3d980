#include <string>
#include <vector>

#include "platform/process.h"
#include "shell/launcher.h"

int main(int argc, char** argv) {
  // First: held until the app this launch may become hears them (see launch_app).
  vexlo::platform::block_termination_signals();
  vexlo::platform::ignore_write_signals();
  return vexlo::run_launcher(std::vector<std::string>(argv, argv + argc));
}
