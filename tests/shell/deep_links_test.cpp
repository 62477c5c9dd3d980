#include "shell/deep_links.h"

#include <gtest/gtest.h>

#include "shell/quit.h"
#include "shell/shell_state.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

// The app with a window stand-in: counts how often the window was brought
// forward, and sends links to the page as the real window does.
struct LinkApp {
  test::TestApp app;
  int shown = 0;
  LaunchOutlet outlet{[this] { ++shown; }, [this](const std::string& link) { app.host().emit("deep-link", link); }};

  void launch(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/vexlo");
    handle_second_instance(*app.managed().st, args, "/home/someone", outlet);
  }
  std::vector<json> link_events() {
    std::vector<json> out;
    for (const auto& m : app.host().messages()) {
      if (m.value("kind", "") == "event" && m.value("event", "") == "deep-link") out.push_back(m["payload"]);
    }
    return out;
  }
};

TEST(DeepLinks, LinksWaitForThePageUpToEightThenGoOutAsEvents) {
  LinkApp a;
  test::ok_value(a.app.call("host_event_listen", {{"event", "deep-link"}}));  // the page listens first
  a.app.managed().st->push_pending_link("vexlo://first-start");               // as set-up queues it
  for (int i = 1; i <= 9; ++i) a.launch({"--minimized", "vexlo://link/" + std::to_string(i)});
  EXPECT_EQ(a.shown, 9);
  EXPECT_TRUE(a.link_events().empty());
  const json first = test::ok_value(a.app.call("deeplink_take"));
  EXPECT_EQ(first, json({"vexlo://first-start", "vexlo://link/1", "vexlo://link/2", "vexlo://link/3", "vexlo://link/4",
                         "vexlo://link/5", "vexlo://link/6", "vexlo://link/7"}));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json::array());
  a.launch({"  vexlo://after  "});
  a.launch({"vexlo://later"});
  EXPECT_EQ(a.link_events(), (std::vector<json>{"vexlo://after", "vexlo://later"}));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json::array());
}

// The page goes (its process ended) and is loaded again: links that come
// meanwhile wait for the new page's take, as at a cold start.
TEST(DeepLinks, LinksWaitAgainWhileThePageIsLoadedAgain) {
  LinkApp a;
  test::ok_value(a.app.call("host_event_listen", {{"event", "deep-link"}}));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json::array());
  a.app.host().page_gone();
  page_gone(*a.app.managed().st);
  a.launch({"vexlo://chat/new?draft=during-the-reload"});
  EXPECT_TRUE(a.link_events().empty());
  test::ok_value(a.app.call("host_event_listen", {{"event", "deep-link"}}));  // the new page listens, then takes
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json({"vexlo://chat/new?draft=during-the-reload"}));
  a.launch({"vexlo://after"});
  EXPECT_EQ(a.link_events(), (std::vector<json>{"vexlo://after"}));
}

// A link is kept until a page says it has shown it: one taken, or sent as an
// event to a page whose process is gone before the program hears it, waits
// for the next page's take, in order; one shown goes.
TEST(DeepLinks, ALinkIsKeptUntilAPageHasShownIt) {
  LinkApp a;
  ShellState& st = *a.app.managed().st;
  st.push_pending_link("vexlo://first-start");
  test::ok_value(a.app.call("host_event_listen", {{"event", "deep-link"}}));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json({"vexlo://first-start"}));
  a.launch({"vexlo://shown"});
  a.launch({"vexlo://at-the-kill"});
  EXPECT_EQ(a.link_events(), (std::vector<json>{"vexlo://shown", "vexlo://at-the-kill"}));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_shown", {{"link", "vexlo://shown"}})), nullptr);
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_shown", {{"link", "vexlo://never-given"}})), nullptr);
  a.app.host().page_gone();
  page_gone(st);
  a.launch({"vexlo://while-it-is-loaded"});
  test::ok_value(a.app.call("host_event_listen", {{"event", "deep-link"}}));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")),
            json({"vexlo://first-start", "vexlo://at-the-kill", "vexlo://while-it-is-loaded"}));
  for (const char* link : {"vexlo://first-start", "vexlo://at-the-kill", "vexlo://while-it-is-loaded"})
    test::ok_value(a.app.call("deeplink_shown", {{"link", link}}));
  a.app.host().page_gone();
  page_gone(st);
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json::array());
  EXPECT_EQ(test::err_value(a.app.call("deeplink_shown")),
            "invalid args `link` for command `deeplink_shown`: missing required key link");
}

// Links a page was given and never said shown give way to newer ones, so a
// page that never answers leaves no link behind.
TEST(DeepLinks, GivenLinksMakeRoomForNewerOnes) {
  LinkApp a;
  test::ok_value(a.app.call("host_event_listen", {{"event", "deep-link"}}));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json::array());
  for (int i = 1; i <= 10; ++i) a.launch({"vexlo://link/" + std::to_string(i)});
  EXPECT_EQ(a.link_events().size(), 10u);
  a.app.host().page_gone();
  page_gone(*a.app.managed().st);
  json kept = json::array();
  for (int i = 3; i <= 10; ++i) kept.push_back("vexlo://link/" + std::to_string(i));
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), kept);
}

TEST(DeepLinks, ALaunchWithoutALinkOnlyBringsTheWindowForward) {
  LinkApp a;
  test::ok_value(a.app.call("host_event_listen", {{"event", "deep-link"}}));
  a.launch({});
  a.launch({"vexlo://\xff\xfe", "\xc3"});  // bytes that are not text are never a link
  a.launch({"vexlo://a b"});
  EXPECT_EQ(a.shown, 3);
  EXPECT_EQ(test::ok_value(a.app.call("deeplink_take")), json::array());
  a.launch({"vexlo://\xff"});
  EXPECT_TRUE(a.link_events().empty());
}

TEST(DeepLinks, DevInjectIsNeverAvailable) {
  test::TestApp app;
  EXPECT_EQ(test::err_value(app.call("deeplink_dev_inject", {{"url", "vexlo://open"}})), "unavailable");
  EXPECT_EQ(test::err_value(app.call("deeplink_dev_inject")),
            "invalid args `url` for command `deeplink_dev_inject`: missing required key url");
  EXPECT_EQ(test::ok_value(app.call("deeplink_take")), json::array());
}

}  // namespace
}  // namespace vexlo
