#include "app/exit.h"

#include <cstdio>

#include "platform/process.h"
#include "platform/process_groups.h"

namespace vexlo {

void exit_app(Managed* managed, int code) {
  if (managed != nullptr) {
    if (managed->groups) managed->groups->kill_all();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  platform::terminate_process(code);
}

}  // namespace vexlo
