// Global hot keys as X11 key grabs, on Xvfb.
#include "platform/linux/x11_hotkeys.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "support/xvfb.h"

namespace vexlo::platform {
namespace {

using test::HeldKey;
namespace mod = test::x_modifier;

TEST(X11Hotkeys, GrabsRefusalsAndPresses) {
  test::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.problem();
  ASSERT_TRUE(open_default_display());
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << "opening the display leaves the locale alone";
  auto hotkeys = make_global_hotkeys();
  std::vector<std::pair<bool, std::uint32_t>> events;
  hotkeys->set_handler([&](bool pressed, std::uint32_t time) { events.emplace_back(pressed, time); });

  const HotkeyChord ctrl_shift_k{true, false, true, KEY_K};
  ASSERT_TRUE(hotkeys->register_key(ctrl_shift_k));
  EXPECT_FALSE(HeldKey(KEY_K + 8, mod::control | mod::shift).ok()) << "ours now";
  EXPECT_TRUE(HeldKey(KEY_K + 8, mod::control).ok()) << "only with its modifiers";

  // One press and one release, each reported once, with the server's time.
  ASSERT_EQ(std::system("xdotool key ctrl+shift+k"), 0);
  const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (events.size() < 2 && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].first);
  EXPECT_FALSE(events[1].first);
  EXPECT_NE(events[0].second, 0u);

  hotkeys->unregister_all();
  EXPECT_TRUE(HeldKey(KEY_K + 8, mod::control | mod::shift).ok()) << "given back";

  // Another program's key is refused as in use, and nothing of it is kept.
  {
    HeldKey other(KEY_F5 + 8, mod::control | mod::alt);
    ASSERT_TRUE(other.ok());
    auto refused = hotkeys->register_key({true, true, false, KEY_F5});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), HotkeyRefusal::in_use);
  }
  EXPECT_TRUE(hotkeys->register_key({true, true, false, KEY_F5}));
}

}  // namespace
}  // namespace vexlo::platform
