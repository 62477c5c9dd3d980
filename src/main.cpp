/*
 * Passes all command-line arguments, program name first, to vexlo::run.
 */
#include <string>
#include <vector>

#include "app/run.h"

int main(int argc, char** argv) { vexlo::run(std::vector<std::string>(argv, argv + argc)); }
