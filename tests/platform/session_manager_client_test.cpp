// The program as a client of the session's manager, against a stand-in
// manager on a private session bus of the test's own.
#include "platform/linux/session_manager_client.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_session_manager.h"

namespace vexlo::platform {
namespace {

// Runs the main context until `done` answers true; false after 30 s.
bool run_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

GDBusConnection* connect(const char* address) {
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The app id the client registers as.
constexpr char app_id[] = "app.vexlo.desktop";

TEST(SessionManagerClient, EndsWithTheSessionAndAnswersOnceDone) {
  GTestDBus* dbus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(dbus);
  ::setenv("DESKTOP_AUTOSTART_ID", "startup-7", 1);
  int endings = 0;
  int stops = 0;
  {
    SessionEndHandlers handlers;
    handlers.ending = [&] { ++endings; };
    handlers.stop = [&] { ++stops; };
    // The program starts before the manager: it registers once one comes.
    auto client = watch_session_manager(app_id, std::move(handlers));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(std::getenv("DESKTOP_AUTOSTART_ID"), nullptr) << "not passed on to child processes";
    std::vector<std::string> registered;
    std::vector<bool> answers;
    GDBusConnection* own = connect(g_test_dbus_get_bus_address(dbus));
    ASSERT_NE(own, nullptr);
    auto manager = std::make_unique<test::FakeSessionManager>(
        own, test::FakeSessionManager::Events{
                 nullptr,
                 [&](const std::string& app, const std::string& startup) { registered.push_back(app + " " + startup); },
                 [&](bool ok) { answers.push_back(ok); }});
    ASSERT_TRUE(run_until([&] { return registered.size() == 1; }));
    EXPECT_EQ(registered[0], "app.vexlo.desktop startup-7");

    // May the session end? It may, at once. (Asked again until the client hears its object's signals, then
    // the answers to earlier questions are let in.)
    auto asked = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(run_until([&] {
      if (std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(200)) {
        manager->tell(app_id, "QueryEndSession", g_variant_new("(u)", 0u));
        asked = std::chrono::steady_clock::now();
      }
      return !answers.empty();
    }));
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    run_until([&] { return std::chrono::steady_clock::now() > settled; });
    EXPECT_EQ(answers, std::vector<bool>(answers.size(), true));
    answers = {true};
    client->ready_to_end();  // no end asked: nothing is sent

    // Another program of the session cannot end it: only the manager is heard.
    GDBusConnection* stranger = connect(g_test_dbus_get_bus_address(dbus));
    ASSERT_NE(stranger, nullptr);
    for (const char* member : {"EndSession", "Stop"}) {
      g_dbus_connection_emit_signal(stranger, nullptr, "/org/gnome/SessionManager/Client1",
                                    "org.gnome.SessionManager.ClientPrivate", member,
                                    std::strcmp(member, "Stop") == 0 ? nullptr : g_variant_new("(u)", 0u), nullptr);
    }
    g_dbus_connection_flush_sync(stranger, nullptr, nullptr);
    manager->tell(app_id, "QueryEndSession", g_variant_new("(u)", 0u));
    ASSERT_TRUE(run_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(endings, 0);
    EXPECT_EQ(stops, 0);

    // The session ends: the program is told, and the manager hears once it is done (from another thread).
    manager->tell(app_id, "EndSession", g_variant_new("(u)", 0u));
    ASSERT_TRUE(run_until([&] { return endings == 1; }));
    manager->round_trip(app_id);
    EXPECT_EQ(answers.size(), 2u) << "no answer before the program is done";
    std::thread done([&] {
      client->ready_to_end();
      client->ready_to_end();  // answered once
    });
    ASSERT_TRUE(run_until([&] { return answers.size() == 3; }));
    done.join();
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
    manager->tell(app_id, "Stop");
    ASSERT_TRUE(run_until([&] { return stops == 1; }));

    for (GDBusConnection* bus : {stranger, own}) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    manager.reset();
    client.reset();
    // What the client let go of is freed on the main context.
    for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  g_test_dbus_down(dbus);
  g_object_unref(dbus);
}

// A manager that refuses the registration (busy starting the session) is
// asked again, and the session's end is then heard.
TEST(SessionManagerClient, ARefusedRegistrationIsAskedAgain) {
  GTestDBus* dbus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(dbus);
  ::setenv("DESKTOP_AUTOSTART_ID", "startup-8", 1);
  int endings = 0;
  {
    SessionEndHandlers handlers;
    handlers.ending = [&] { ++endings; };
    GDBusConnection* own = connect(g_test_dbus_get_bus_address(dbus));
    ASSERT_NE(own, nullptr);
    std::vector<std::string> registered;
    auto manager = std::make_unique<test::FakeSessionManager>(
        own,
        test::FakeSessionManager::Events{
            nullptr, [&](const std::string& app, const std::string&) { registered.push_back(app); }, nullptr},
        test::FakeSessionManager::Behaviour{.refused_registrations = 1});
    auto client = watch_session_manager(app_id, std::move(handlers));
    ASSERT_NE(client, nullptr);
    // A failure goes on to the end: the private bus goes down only once every connection to it is closed.
    if (run_until([&] { return registered.size() == 2; })) {
      manager->round_trip(app_id);
      manager->tell(app_id, "EndSession", g_variant_new("(u)", 0u));
      EXPECT_TRUE(run_until([&] { return endings == 1; }));
    }
    EXPECT_EQ(registered, (std::vector<std::string>{"refused app.vexlo.desktop", "app.vexlo.desktop"}));
    g_dbus_connection_close_sync(own, nullptr, nullptr);
    g_object_unref(own);
    manager.reset();
    client.reset();
    for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  g_test_dbus_down(dbus);
  g_object_unref(dbus);
}

TEST(SessionManagerClient, NoSessionBusNoClient) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  EXPECT_EQ(watch_session_manager(app_id, {}), nullptr);
}

}  // namespace
}  // namespace vexlo::platform
