#include "app/exit.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "mcp/mcp_manager.h"
#include "platform/linux/gtk_host.h"
#include "platform/process.h"
#include "platform/process/process_groups.h"
#include "shell/shell_state.h"

namespace vexlo {

namespace {

// Without the shell (the test driver): half the end's reserve, as with it.
std::chrono::steady_clock::time_point servers_stop_deadline_alone() {
  return std::chrono::steady_clock::now() + quit_end_reserve / 2;
}

// Stops the MCP servers, waiting at most until `deadline`: a server slow to
// close is left to the process trees' end.
void stop_servers_by(const std::shared_ptr<McpManager>& mcp, std::chrono::steady_clock::time_point deadline) {
  auto stopped = std::make_shared<std::promise<void>>();
  std::future<void> done = stopped->get_future();
  try {
    std::thread([mcp, stopped] {
      mcp->stop_all();
      stopped->set_value();
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread to spare: the process trees' end stops them
  }
  done.wait_until(deadline);
}

}  // namespace

void exit_app(Managed* managed, int code) {
  if (managed != nullptr) {
    if (managed->st) {
      // First: a launch from now on waits for this process to be gone.
      managed->st->stop_taking_launches();
      managed->st->run_before_exit();
    }
    // The servers are asked to stop within the quit's bound, leaving the
    // rest of it to what follows; the process trees (a stdio server's among
    // them) are killed after that in any case.
    if (managed->mcp) {
      stop_servers_by(managed->mcp, managed->st ? managed->st->servers_stop_deadline() : servers_stop_deadline_alone());
    }
    if (managed->groups) managed->groups->kill_all();
  }
  // Last: a page that hears its process end finds the program ending.
  platform::end_web_view_processes();
  std::fflush(stdout);
  std::fflush(stderr);
  platform::terminate_process(code);
}

}  // namespace vexlo
