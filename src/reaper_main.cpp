#include "platform/reaper.h"

int main() { return vexlo::platform::run_reaper(); }
