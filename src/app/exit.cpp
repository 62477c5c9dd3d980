#include "app/exit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "mcp/mcp_manager.h"
#include "platform/linux/gtk_host.h"
#include "platform/process.h"
#include "platform/process/process_groups.h"
#include "shell/quit.h"
#include "shell/shell_state.h"

namespace vexlo {

namespace {

// Without the shell (the test driver): half the end's reserve, as with it.
std::chrono::steady_clock::time_point servers_stop_deadline_alone() {
  return std::chrono::steady_clock::now() + quit_end_reserve / 2;
}

// Ends the process at `moment` (counted in its running time) whatever the
// end is busy with then (a window state's write that hangs, a reaper slow to
// go): the web view's processes are killed, as the end would have, unless
// the end is at them already (`at_web_view`); what else it started ends
// with its reapers' control sockets.
void end_by(std::chrono::steady_clock::time_point moment, int code, std::shared_ptr<std::atomic<bool>> at_web_view) {
  try {
    std::thread([moment, code, at_web_view = std::move(at_web_view)] {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - std::chrono::steady_clock::now());
      sleep_running(std::max(left, std::chrono::milliseconds(0)));
      (void)platform::write_error_without_waiting("Vexlo: the quit ended: the end's bound\n");
      if (!at_web_view->exchange(true)) platform::end_web_view_processes();
      platform::terminate_process(code);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the end's own steps are bounded as they go.
  }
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
  auto at_web_view = std::make_shared<std::atomic<bool>>(false);
  if (managed != nullptr) {
    // Every step's time comes from the quit's one deadline, so that a slow
    // step leaves the next less, and at the last moment the process ends
    // whatever still runs.
    std::optional<EndMoments> end;
    if (managed->st) {
      end = managed->st->end_moments();
      end_by(end->exit, code, at_web_view);
      // First: a launch from now on waits for this process to be gone.
      managed->st->stop_taking_launches();
      managed->st->run_before_exit();
    }
    // The servers are asked to stop within the quit's bound, leaving the
    // rest of it to what follows; the process trees (a stdio server's among
    // them) are killed after that in any case.
    if (managed->mcp) stop_servers_by(managed->mcp, end ? end->servers : servers_stop_deadline_alone());
    if (managed->groups) managed->groups->kill_all(end ? std::optional(end->trees) : std::nullopt);
  }
  // Last: a page that hears its process end finds the program ending.
  if (!at_web_view->exchange(true)) platform::end_web_view_processes();
  std::fflush(stdout);
  std::fflush(stderr);
  platform::terminate_process(code);
}

}  // namespace vexlo
