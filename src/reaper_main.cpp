#include "platform/process/reaper.h"

int main() { return vexlo::platform::run_reaper(); }
