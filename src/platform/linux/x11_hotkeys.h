#pragma once
// The global hot key on an X11 desktop: passive key grabs on the root
// window, made through GDK's X11 display so that a refused grab can be told
// apart. Elsewhere (Wayland, no display) every registration is refused as
// unsupported.
#include <memory>

#include "platform/desktop.h"

namespace vexlo::platform {

// The hot keys of GDK's default display. Event-loop thread.
std::shared_ptr<GlobalHotkeys> make_global_hotkeys();

// Opens GDK's default display for a program without windows (the driver),
// so that hot keys can be grabbed; false when there is none.
bool open_default_display();

}  // namespace vexlo::platform
