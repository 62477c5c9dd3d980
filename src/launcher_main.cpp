#include <string>
#include <vector>

#include "platform/process.h"
#include "shell/launcher.h"

int main(int argc, char** argv) {
  vexlo::platform::ignore_write_signals();
  return vexlo::run_launcher(std::vector<std::string>(argv, argv + argc));
}
