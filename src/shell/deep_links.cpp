#include "shell/deep_links.h"

#include "command/managed.h"
#include "shell/launch_args.h"
#include "shell/shell_state.h"

namespace vexlo {

void handle_second_instance(ShellState& st, const std::vector<std::string>& args, const std::string& /*cwd*/,
                            const LaunchOutlet& outlet) {
  auto link = find_deep_link(args);
  if (outlet.show_window) outlet.show_window();
  if (!link) return;
  // Kept until the page says it has shown it: a page that goes first (its
  // process may already be gone unnoticed) leaves it to the next one.
  if (st.page_ready.load()) {
    if (st.give_link(*link) && outlet.send_link) outlet.send_link(*link);
    return;
  }
  (void)st.push_pending_link_if_room(std::move(*link));
}

namespace {

CommandResult deeplink_take(Invocation& in) {
  ShellState& st = *in.managed.st;
  st.page_ready.exchange(true);
  json links = json::array();
  for (auto& link : st.take_pending_links()) links.push_back(std::move(link));
  return links;
}

CommandResult deeplink_shown(Invocation& in) {
  VX_ARG(link, std::string, "link");
  in.managed.st->link_shown(link);
  return json(nullptr);
}

CommandResult deeplink_dev_inject(Invocation& in) {
  VX_ARG(url, std::string, "url");
  (void)url;
  return std::unexpected(json("unavailable"));
}

}  // namespace

std::vector<CommandSpec> deep_link_commands() {
  return {
      {"deeplink_take", CommandKind::sync, deeplink_take},
      {"deeplink_shown", CommandKind::sync, deeplink_shown},
      {"deeplink_dev_inject", CommandKind::sync, deeplink_dev_inject},
  };
}

}  // namespace vexlo
