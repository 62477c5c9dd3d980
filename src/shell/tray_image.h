#pragma once
// The tray mark: two slanted bars and two dots in mint green on a near-black
// square with rounded, transparent corners.
#include <cstdint>
#include <vector>

namespace vexlo {

// The image side in pixels for the desktop's resolution `dpi`: the smallest
// of 16, 20, 24 and 32 that is at least 16 * dpi / 96, else 32.
int tray_image_size(double dpi);

// The mark as straight RGBA, 8 bits per channel, rows from the top:
// `size` * `size` * 4 bytes.
std::vector<std::uint8_t> tray_image(int size);

}  // namespace vexlo
