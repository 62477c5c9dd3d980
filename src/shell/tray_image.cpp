/*
 * Draws the tray mark in software. Each pixel takes 4 by 4 sample points and counts how many fall
 * inside the rounded square, and how many of those fall inside the mark. The two counts become the
 * pixel's colour and alpha. The shapes are defined on a unit square, so the same geometry serves
 * every image size.
 */
#include "shell/tray_image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vexlo {

namespace {

struct Colour {
  double r, g, b;
};
constexpr Colour mint{62, 240, 160};
constexpr Colour ground{5, 9, 8};

// Samples per pixel along each axis.
constexpr int samples = 4;

// The mark on a unit square (0..1 in both directions, y downwards).
constexpr double corner_radius = 0.22;
constexpr double bar_half_width = 0.065;
constexpr double dot_radius = 0.075;
struct Segment {
  double x0, y0, x1, y1;
};
constexpr std::array<Segment, 2> bars = {{{0.26, 0.76, 0.42, 0.24}, {0.44, 0.76, 0.60, 0.24}}};
constexpr std::array<std::array<double, 2>, 2> dots = {{{0.74, 0.36}, {0.74, 0.68}}};

// Clamping to the inner rectangle [0.22, 0.78] finds the nearest point of the square's core, and
// inside that core the distance is 0. Example: the corner point (0, 0) clamps to (0.22, 0.22),
// about 0.31 away, so it lies outside.
bool inside_square(double x, double y) {
  const double cx = std::clamp(x, corner_radius, 1.0 - corner_radius);
  const double cy = std::clamp(y, corner_radius, 1.0 - corner_radius);
  return std::hypot(x - cx, y - cy) <= corner_radius;
}

// Projects the point onto the segment and clamps the parameter to [0, 1], so a point beyond an end
// is measured to that end. Example: (0.34, 0.5) against the first bar gives t = 0.5, the bar's
// midpoint, at distance 0.
double distance_to_segment(double x, double y, const Segment& s) {
  const double dx = s.x1 - s.x0;
  const double dy = s.y1 - s.y0;
  const double t = std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

bool inside_mark(double x, double y) {
  for (const auto& bar : bars) {
    if (distance_to_segment(x, y, bar) <= bar_half_width) return true;
  }
  for (const auto& dot : dots) {
    if (std::hypot(x - dot[0], y - dot[1]) <= dot_radius) return true;
  }
  return false;
}

// Rounds to the nearest whole value, halves away from zero, before clamping into 0..255.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

// Examples: dpi 96 gives 1536, so 16; dpi 120 gives 1920, so 20; dpi 144 gives 2304, so 24; dpi
// 192 gives 3072, so 32.
int tray_image_size(double dpi) {
  const double needed = 16.0 * dpi;
  if (needed < 1632.0) return 16;
  if (needed < 2016.0) return 20;
  if (needed < 2400.0) return 24;
  return 32;
}

std::vector<std::uint8_t> tray_image(int size) {
  const auto side = static_cast<std::size_t>(size);
  // Zero-initialised, so every pixel skipped below stays fully transparent.
  std::vector<std::uint8_t> rgba(side * side * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int covered = 0;
      int marked = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          // Sample centres sit at 1/8, 3/8, 5/8 and 7/8 of the pixel along each axis.
          const double x = (px + (sx + 0.5) / samples) / size;
          const double y = (py + (sy + 0.5) / samples) / size;
          if (!inside_square(x, y)) continue;
          ++covered;
          if (inside_mark(x, y)) ++marked;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * side + static_cast<std::size_t>(px)) * 4];
      if (covered == 0) continue;  // transparent corner
      // Straight (not premultiplied) colour: the mix of mark and ground over
      // the covered part; coverage becomes alpha.
      const double m = static_cast<double>(marked) / covered;
      // Example: a fully covered pixel with 8 of its 16 samples marked gives m = 0.5 and the
      // colour (34, 125, 84).
      out[0] = channel(mint.r * m + ground.r * (1 - m));
      out[1] = channel(mint.g * m + ground.g * (1 - m));
      out[2] = channel(mint.b * m + ground.b * (1 - m));
      // Example: all 16 samples covered give 255; 8 covered give 127.5, rounded to 128.
      out[3] = channel(255.0 * covered / (samples * samples));
    }
  }
  return rgba;
}

}  // namespace vexlo
