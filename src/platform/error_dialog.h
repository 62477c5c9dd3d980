#pragma once
// An error dialog for a program that does not link GTK (the launcher) or
// that fails before its window exists (the app): the toolkit is loaded, and
// started when it is not yet, only when the dialog is shown.
#include <string>

namespace vexlo::platform {

// Shows `text` in a modal error dialog titled `title`, its first line as the
// headline and the rest below it, and waits until the user closes it. False
// when there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set) or
// GTK cannot be loaded or started.
bool show_error_dialog(const std::string& title, const std::string& text);

}  // namespace vexlo::platform
