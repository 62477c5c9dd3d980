/*
 * Makes this process the program's only instance at start. Later, it passes each launch that the
 * kept server hears on to the event-loop thread.
 */
#include "shell/single_launch.h"

#include "platform/host.h"
#include "platform/process.h"
#include "shell/launcher.h"
#include "shell/shell_state.h"

namespace vexlo {

std::unique_ptr<platform::InstanceServer> claim_single_launch(const std::vector<std::string>& args) {
  auto options = single_instance_options();
  if (!options) fail_launch(options.error());
  auto claimed = platform::claim_single_instance(*options, {args, platform::current_dir_bytes()});
  if (!claimed) fail_launch(instance_failure_text(claimed.error()));
  // The other instance now has this launch, so this process ends at once with 0.
  if (std::holds_alternative<platform::HandedOver>(*claimed)) platform::terminate_process(0);
  return std::move(std::get<std::unique_ptr<platform::InstanceServer>>(*claimed));
}

void serve_later_launches(ShellState& st, platform::Host& host, LaunchOutlet outlet) {
  auto* server = st.launch_server();
  if (server == nullptr) return;
  server->set_handler([&st, &host, outlet = std::move(outlet)](platform::LaunchRequest request) {
    // The handler may run on another thread and more than once, so each call copies outlet into
    // the task it posts rather than moving it.
    host.run_on_main(
        [&st, outlet, request = std::move(request)] { handle_second_instance(st, request.args, request.cwd, outlet); });
  });
}

}  // namespace vexlo
