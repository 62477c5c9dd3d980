#pragma once
// Desktop notifications through libnotify. Every call to the notification
// server runs on a thread of its own, so a slow or stalled server never holds
// up the caller.
#include <memory>
#include <string>

#include "platform/desktop.h"

namespace vexlo::platform {

std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name);

}  // namespace vexlo::platform
