#pragma once
// A window's restorable geometry: its normal (not maximized) size and
// position, and whether it is maximized.
namespace vexlo::platform {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool has_position = false;
  bool maximized = false;

  bool operator==(const WindowGeometry&) const = default;
};

}  // namespace vexlo::platform
