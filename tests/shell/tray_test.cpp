// The shell's own texts, the tray's tooltip and its image.
#include <gtest/gtest.h>

#include "shell/shell_texts.h"
#include "shell/tray_image.h"

namespace vexlo {
namespace {

// Only the exact code "tr" picks Turkish; "TR", "tr-TR" and "de" all fall back to English. An
// unknown key gives an empty string in either language.
TEST(Tray, ShellTexts) {
  const struct {
    const char* lang;
    const char* key;
    const char* text;
  } cases[] = {
      {"tr", "quit", "Çık"},
      {"TR", "quit", "Quit"},
      {"de", "quit", "Quit"},
      {"en", "quit", "Quit"},
      {"tr-TR", "open", "Open Vexlo"},
      {"tr", "open", "Vexlo'yu aç"},
      {"tr", "tray_hint_body", "Kapatmak için simgenin menüsünden Çık'ı seç."},
      {"en", "approval", "Vexlo needs your approval"},
      {"en", "nope", ""},
      {"tr", "nope", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_text(c.lang, c.key), c.text) << c.lang << " " << c.key;
}

// When the two ids match, the tooltip is the plain name. Otherwise a suffix is added, as these
// cases show: the part after the last dot, or the whole id when it has no dot.
TEST(Tray, Tooltip) {
  EXPECT_EQ(tray_tooltip("app.vexlo.desktop", "app.vexlo.desktop"), "Vexlo");
  EXPECT_EQ(tray_tooltip("app.vexlo.dev", "app.vexlo.desktop"), "Vexlo (dev)");
  EXPECT_EQ(tray_tooltip("vexlo", "app.vexlo.desktop"), "Vexlo (vexlo)");
}

TEST(Tray, ImageSizeFollowsTheResolution) {
  // Pairs sit on both sides of each step: below 102 gives 16, 102 to 125 gives 20, 126 to 149
  // gives 24, and 150 and up gives 32.
  const std::pair<double, int> cases[] = {{96, 16},  {101, 16}, {102, 20}, {125, 20},
                                          {126, 24}, {149, 24}, {150, 32}, {192, 32}};
  for (auto [dpi, size] : cases) EXPECT_EQ(tray_image_size(dpi), size) << dpi;
}

TEST(Tray, ImageIsTheMarkOnARoundedSquare) {
  for (int size : {16, 20, 24, 32}) {
    const auto rgba = tray_image(size);
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(size * size * 4));
    // Pixels are row-major, four bytes each. For size 16, pixel (15,15) starts at byte
    // (15*16+15)*4 = 1020.
    auto pixel = [&](int x, int y) { return &rgba[static_cast<std::size_t>((y * size + x) * 4)]; };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "transparent corner at " << size;
    EXPECT_EQ(pixel(size - 1, size - 1)[3], 0);
    // The middle of the top row is opaque, with a green channel below 40.
    const std::uint8_t* edge = pixel(size / 2, 0);
    EXPECT_EQ(edge[3], 255);
    EXPECT_LT(edge[1], 40) << "near-black ground";
    int mint = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint8_t* p = pixel(x, y);
        // This counts pixels that exactly match the mark's colour. At size 16, more than 16 of the
        // 256 pixels must match.
        if (p[0] == 62 && p[1] == 240 && p[2] == 160 && p[3] == 255) ++mint;
      }
    }
    EXPECT_GT(mint, size * size / 16) << "the mark is there at " << size;
  }
}

}  // namespace
}  // namespace vexlo
