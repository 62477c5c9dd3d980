/*
 * Checks how colour arguments become a packed RGBA value, and how the headless host answers window
 * commands and passes on events. Hosts answer a command with an optional pair: no value for a name
 * they do not know, otherwise success and a result.
 */
#include "platform/host.h"

#include <gtest/gtest.h>

#include "platform/headless_host.h"

namespace vexlo::platform {
namespace {

// Three components get an alpha of 255, so "[31,30,28]" and "[31,30,28,255]" both give 0x1f1e1cff;
// out-of-range, fractional, too few or too many components, a hex string and null all give no
// value.
TEST(Host, ColourArguments) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> rgba;
  } cases[] = {
      {"[31,30,28,255]", 0x1f1e1cffu}, {"[31,30,28]", 0x1f1e1cffu},   {"[0,0,0,0]", 0x00000000u},
      {"[256,0,0]", std::nullopt},     {"[-1,0,0]", std::nullopt},    {"[1.5,0,0]", std::nullopt},
      {"[1,2]", std::nullopt},         {"[1,2,3,4,5]", std::nullopt}, {"\"#1f1e1c\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rgba(json::parse(c.text)), c.rgba) << c.text;
}

TEST(Host, HeadlessWindowCommands) {
  HeadlessHost host;
  namespace hc = host_command;
  EXPECT_EQ(host.host_command(hc::window_show, json::object()), (std::pair{true, json(nullptr)}));
  EXPECT_TRUE(host.visible());
  EXPECT_EQ(host.host_command(hc::window_toggle_maximize, json::object())->first, true);
  EXPECT_EQ(host.host_command(hc::window_is_maximized, json::object())->second, json(true));
  EXPECT_EQ(host.host_command(hc::window_set_background_color, json{{"color", {1, 2, 3}}})->first, true);
  // The three components pack as 0x010203 with ff appended as alpha.
  EXPECT_EQ(host.background(), 0x010203ffu);
  EXPECT_EQ(host.host_command(hc::webview_set_background_color, json{{"color", "red"}})->first, false);
  // A listen with no event member fails rather than listening to nothing.
  EXPECT_EQ(host.host_command(hc::listen, json::object())->first, false);
  EXPECT_EQ(host.host_command("host_window_fly", json::object()), std::nullopt);
}

TEST(Host, HeadlessEmitsOnlyListenedEvents) {
  HeadlessHost host;
  namespace hc = host_command;
  host.emit("deep-link", "vexlo://before");
  EXPECT_EQ(host.host_command(hc::listen, json{{"event", "deep-link"}})->first, true);
  host.emit("deep-link", "vexlo://heard");
  host.emit("shell-action", "quit");
  EXPECT_EQ(host.host_command(hc::unlisten, json{{"event", "deep-link"}})->first, true);
  host.emit("deep-link", "vexlo://after");
  // Only the emit between listen and unlisten is recorded: the earlier and later deep links, and
  // the unlistened shell action, are all dropped.
  EXPECT_EQ(host.messages(),
            (std::vector<json>{{{"kind", "event"}, {"event", "deep-link"}, {"payload", "vexlo://heard"}}}));
}

}  // namespace
}  // namespace vexlo::platform
