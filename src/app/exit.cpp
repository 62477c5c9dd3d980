#include "app/exit.h"

#include <cstdio>

#include "mcp/mcp_manager.h"
#include "platform/linux/gtk_host.h"
#include "platform/process.h"
#include "platform/process_groups.h"
#include "shell/shell_state.h"

namespace vexlo {

void exit_app(Managed* managed, int code) {
  if (managed != nullptr) {
    if (managed->st) {
      // First: a launch from now on waits for this process to be gone.
      managed->st->stop_taking_launches();
      managed->st->run_before_exit();
    }
    if (managed->mcp) managed->mcp->stop_all();
    if (managed->groups) managed->groups->kill_all();
  }
  // Last: a page that hears its process end finds the program ending.
  platform::end_web_view_processes();
  std::fflush(stdout);
  std::fflush(stderr);
  platform::terminate_process(code);
}

}  // namespace vexlo
