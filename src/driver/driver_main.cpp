/*
 * Passes every argument, program name included, to run_driver, which never returns.
 */
#include <string>
#include <vector>

#include "driver/driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  vexlo::run_driver(args);
}
