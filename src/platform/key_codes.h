#pragma once
// The physical keys a global hot key can use, named by their W3C UI Events
// `code` values, with the Linux input (evdev) code of each key.
#include <span>
#include <string_view>

namespace vexlo::platform {

struct PhysicalKey {
  std::string_view code;  // "KeyA", "Digit5", "Space", "F5", "ArrowUp", ...
  int evdev;              // the kernel's key code; X11's key code is evdev + 8
  // A key that AltGr (Ctrl+Alt without Shift) turns into a character on many
  // keyboard layouts: letters, digits and the punctuation keys.
  bool character;
};

// Every key, letters first.
std::span<const PhysicalKey> physical_keys();

// The key whose code equals `code` without regard to ASCII letter case.
const PhysicalKey* find_physical_key(std::string_view code);

}  // namespace vexlo::platform
