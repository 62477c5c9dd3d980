#pragma once
// The program users start, `vexlo`: it decides before any toolkit is
// loaded. A launch while the app runs is handed to it at once and the
// launcher ends; otherwise the app program in the same folder takes this
// process over (exec) and claims the instance itself. The launcher links
// neither GTK nor WebKit; only its failure dialog loads GTK, when shown.
//
// Either way a launch that can neither hand itself over nor check the lock
// never starts a second app on the same data: it names the cause and what to
// fix, and ends with a non-zero code.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace vexlo {

// This user's instance: the private runtime folder and the data folder. The
// error is the text to report.
std::expected<platform::SingleInstanceOptions, std::string> single_instance_options();

// What to tell the user of a launch that could neither hand itself over nor
// become the first instance: the cause, then what to fix.
std::string instance_failure_text(const platform::InstanceError& error);

// Writes `text` to standard error, shows it in a dialog when there is a
// display, and ends the process with exit code `code`. From before the
// dialog on, a termination signal ends the process by the signal: the
// dialog is no reason to hold one, and a failed start is no quit.
[[noreturn]] void fail_launch(const std::string& text, int code = 1);

// Hands this launch (`args`, the program path first) to the running app and
// returns; when no app runs or starts, replaces this process with `app` run
// with the same arguments. The error is the text to report: nothing was
// started.
std::expected<void, std::string> launch_app(const std::vector<std::string>& args,
                                            const platform::SingleInstanceOptions& options,
                                            const std::filesystem::path& app);

// The launcher's main: launch_app with the app program beside this one;
// fail_launch on an error. Returns the exit code of a hand-over (0).
int run_launcher(const std::vector<std::string>& args);

// The program that desktop entries (start at login, the link scheme) start,
// for a process running `self`: the launcher beside it when `self` is the app
// program, otherwise `self` (a test program, or an app without its
// launcher).
std::filesystem::path started_program(const std::filesystem::path& self);
// The same for this process.
std::expected<std::filesystem::path, std::string> started_program_path();

}  // namespace vexlo
