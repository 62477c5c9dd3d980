#pragma once
// The desktop services of this system: X11 hot keys (none on other
// displays), libnotify, the XDG autostart entry and the default browser.
#include "shell/shell_state.h"

namespace vexlo {

DesktopServices system_desktop_services();

}  // namespace vexlo
