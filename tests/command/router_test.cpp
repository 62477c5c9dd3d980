/*
 * Tests the command router. It checks that every table command is permitted exactly once and has a
 * handler, and that names match only exactly. It also checks how refused or badly called commands
 * answer, that host window commands answer directly, and that a shared-owned host stays alive
 * until the last call using it has replied.
 */
#include "command/router.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/command_table.h"
#include "app/wire.h"
#include "config/app_config.h"
#include "support/test_env.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace {
using test::err_value;
using test::ok_value;
using test::TestApp;

TEST(Router, EveryCommandIsOnThePermissionListOnce) {
  std::set<std::string_view> seen;
  for (const auto& c : command_table()) {
    EXPECT_TRUE(config::is_permitted(c.name)) << c.name;
    EXPECT_TRUE(seen.insert(c.name).second) << "duplicate " << c.name;
    EXPECT_NE(c.handler, nullptr) << c.name;
  }
  std::set<std::string_view> permitted(config::permitted_commands.begin(), config::permitted_commands.end());
  // The permission list holds 87 distinct names, so adding or removing a command must update this
  // count.
  EXPECT_EQ(permitted.size(), 87u);
}

TEST(Router, NamesMatchExactly) {
  EXPECT_NE(find_command("settings_read"), nullptr);
  // Prefixes, longer names, case changes and the empty name are all refused.
  for (const char* name : {"settings_rea", "settings_readx", "Settings_read", "SETTINGS_READ", ""}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Router, RefusalsOfTheHost) {
  TestApp app;
  EXPECT_EQ(err_value(app.call("settings_reaD")), "Command settings_reaD not allowed by ACL");
  EXPECT_EQ(err_value(app.call("plugin:dialog|open")), "Command plugin:dialog|open not allowed by ACL");
  // A missing argument stops the body: nothing is written.
  EXPECT_EQ(err_value(app.call("settings_write")),
            "invalid args `value` for command `settings_write`: missing required key value");
  // The missing settings file shows that the argument check stopped the call before the handler
  // wrote anything.
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "settings.json"));
}

TEST(Router, HostCommandsAnswerWithoutTheRouter) {
  TestApp app;
  // Toggling flips the headless host's maximized state, and the second query sees the change.
  EXPECT_EQ(ok_value(app.call("host_window_is_maximized")), false);
  EXPECT_EQ(ok_value(app.call("host_window_toggle_maximize")), nullptr);
  EXPECT_EQ(ok_value(app.call("host_window_is_maximized")), true);
  EXPECT_EQ(ok_value(app.call("host_window_show")), nullptr);
  EXPECT_TRUE(app.host().visible());
  EXPECT_EQ(ok_value(app.call("host_event_listen", {{"event", "shell-action"}})), nullptr);
}

// A host that lives only as long as something holds it, like a bridge
// connection's: the router holds it until the call's reply.
class HeldHost : public platform::HeadlessHost, public std::enable_shared_from_this<HeldHost> {
 public:
  // Returning a shared pointer to itself means any holder of the result keeps this host alive.
  std::shared_ptr<void> hold() override { return shared_from_this(); }
};

TEST(Router, AHostIsHeldUntilItsLastCallIsAnswered) {
  TestApp app;
  std::filesystem::create_directories(app.root() / "project");
  // A real project folder is registered so the tool command has a place to run; its key names the
  // folder in the call.
  const std::string key = app.managed().state->register_project(std::filesystem::canonical(app.root() / "project")).key;
  auto host = std::make_shared<HeldHost>();
  std::weak_ptr<HeldHost> watched = host;
  handle_wire_message({{"id", 1},
                       {"cmd", "tool_run_command"},
                       {"args",
                        {{"project", key},
                         {"id", "held"},
                         {"command", "while [ ! -e go ]; do sleep 0.05; done"},
                         {"onOutput", {{"__channel", 1}}}}}},
                      app.managed(), *host);
  // Dropping the test's own reference leaves the router's hold as the only owner.
  host.reset();
  EXPECT_FALSE(watched.expired());  // the running call holds it
  test::write_file(app.root() / "project" / "go", "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls for up to 60 seconds, because the reply that releases the host comes only after the go
  // file ends the command.
  while (!watched.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace vexlo
