#pragma once
// The start of a launch, before any toolkit is loaded: where this user's
// instance lives, and what a launch that can neither hand itself over nor
// check the lock tells the user before it ends. Such a launch never starts a
// second app on the same data.
#include <expected>
#include <string>

#include "platform/single_instance.h"

namespace vexlo {

// This user's instance: the private runtime folder. The error is the text
// to report.
std::expected<platform::SingleInstanceOptions, std::string> single_instance_options();

// What to tell the user of a launch that could neither hand itself over nor
// become the first instance: the cause, then what to fix.
std::string instance_failure_text(const platform::InstanceError& error);

// Writes `text` to standard error, shows it in a dialog when there is a
// display, and ends the process with exit code 1.
[[noreturn]] void fail_launch(const std::string& text);

}  // namespace vexlo
