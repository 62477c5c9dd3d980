// vexlo-driver-shared: vexlo-driver without the data folder's lock, for the
// tests of what the stores do when several processes change one data folder
// all the same (an older version beside this one, a folder whose locks do
// not reach the other program). The shipped programs have no such switch.
#include <string>
#include <vector>

#include "driver/driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  vexlo::run_driver(args, {.update = nullptr, .lock_data_folder = false});
}
