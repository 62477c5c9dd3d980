#include "shell/launcher.h"

#include <cstdio>

#include "config/app_config.h"
#include "platform/error_dialog.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace vexlo {

std::expected<platform::SingleInstanceOptions, std::string> single_instance_options() {
  auto dir = platform::private_runtime_dir(config::identifier);
  if (!dir) {
    return std::unexpected(std::string(config::product_name) +
                           " did not start: there is no folder for its runtime files.\nSet XDG_RUNTIME_DIR or HOME to "
                           "a folder of yours, then start " +
                           std::string(config::product_name) + " again.");
  }
  platform::SingleInstanceOptions options;
  options.dir = *dir;
  return options;
}

std::string instance_failure_text(const platform::InstanceError& error) {
  const std::string product(config::product_name);
  std::string text = product + " did not start: " + error.cause + ".\n";
  switch (error.kind) {
    case platform::InstanceError::Kind::files:
      return text + "It keeps one instance per user with the files in " + error.path.string() +
             ", which must be a folder of yours, not a link, that you can write to and no one else can enter. Fix or "
             "remove that folder, then start " +
             product + " again.";
    case platform::InstanceError::Kind::no_answer:
      return text + "Another " + product + " of yours holds " + error.path.string() +
             " but does not take new launches. End it, then start " + product + " again.";
  }
  return text;
}

void fail_launch(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  platform::show_error_dialog(std::string(config::product_name), text);
  platform::terminate_process(1);
}

}  // namespace vexlo
