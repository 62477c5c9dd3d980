/*
 * Ends with run_reaper's exit code, first calling keep_until_all_ended when started with the
 * keeper argument and a number.
 */
#include <cstdlib>
#include <cstring>

#include "platform/process/keeper.h"
#include "platform/process/reaper.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], vexlo::platform::keeper_argument) == 0) {
    vexlo::platform::keep_until_all_ended(std::atoi(argv[2]));
  }
  return vexlo::platform::run_reaper();
}
