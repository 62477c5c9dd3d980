#include <string>
#include <vector>

#include "shell/launcher.h"

int main(int argc, char** argv) { return vexlo::run_launcher(std::vector<std::string>(argv, argv + argc)); }
