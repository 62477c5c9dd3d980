#include "shell/launcher.h"

#include <cstdio>
#include <system_error>

#include "base/os_error.h"
#include "config/app_config.h"
#include "platform/desktop_entry.h"
#include "platform/error_dialog.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace vexlo {
namespace fs = std::filesystem;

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
  // The data folder the app will use; without one the app reports that
  // itself, and no app can run on it.
  if (auto data = platform::user_data_dir()) options.data_dir = *data / config::identifier;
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
    case platform::InstanceError::Kind::data_folder:
      return text + "It keeps your chats and settings in " + error.path.string() +
             " and locks that folder while it runs, so it must be a folder of yours that you can write to. Fix that "
             "folder, then "
             "start " +
             product + " again.";
    case platform::InstanceError::Kind::data_in_use:
      if (!error.holder.empty()) {
        return text + error.holder + " works on your chats and settings in " + error.path.string() +
               ". End it, then start " + product + " again.";
      }
      return text + "Another " + product + " works on your chats and settings in " + error.path.string() +
             " (started from another session, or as another user) and this launch cannot reach it. End that " +
             product + ", then start " + product + " again.";
  }
  return text;
}

void fail_launch(const std::string& text, int code) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // Nothing is left to hand over, start or save: a request to end, held
  // until now, ends the launch by the signal (one sent meanwhile at once),
  // rather than waiting for the user to close the dialog; in the app too,
  // whose quit would end it as if it had run.
  platform::end_on_termination_signals();
  platform::show_error_dialog(std::string(config::product_name), text);
  platform::terminate_process(code);
}

std::expected<void, std::string> launch_app(const std::vector<std::string>& args,
                                            const platform::SingleInstanceOptions& options, const fs::path& app) {
  auto found = platform::hand_over_to_running(options, {args, platform::current_dir_bytes()});
  if (!found) return std::unexpected(instance_failure_text(found.error()));
  if (std::holds_alternative<platform::HandedOver>(*found)) return {};
  // The termination signals are held from the launcher's first step until
  // the program this launch becomes is ready to hear them (the mask outlives
  // exec), so a quit asked meanwhile still goes in order; only while it
  // waits for another instance does a launch end when asked.
  const int error = platform::replace_process(app, args);
  return std::unexpected(std::string(config::product_name) + " did not start: " + app.string() + " cannot be run: " +
                         os_error_text(error) + ".\nInstall " + std::string(config::product_name) + " again.");
}

int run_launcher(const std::vector<std::string>& args) {
  auto options = single_instance_options();
  if (!options) fail_launch(options.error());
  auto self = platform::current_program_path();
  if (!self) fail_launch(std::string(config::product_name) + " did not start: " + self.error() + ".");
  if (auto launched = launch_app(args, *options, self->parent_path() / config::app_program); !launched) {
    fail_launch(launched.error());
  }
  return 0;
}

fs::path started_program(const fs::path& self) {
  if (self.filename() != config::app_program) return self;
  const fs::path launcher = self.parent_path() / config::launcher_program;
  std::error_code ignored;
  return fs::is_regular_file(launcher, ignored) ? launcher : self;
}

std::expected<fs::path, std::string> started_program_path() {
  auto self = platform::current_program_path();
  if (!self) return self;
  return started_program(*self);
}

}  // namespace vexlo
