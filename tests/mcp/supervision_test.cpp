// Starting, watching and restarting servers, against scripted in-process
// servers and a clock that moves only when told to.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "mcp/client/mcp_client.h"
#include "mcp/mcp_manager.h"
#include "mcp/transport/launch.h"
#include "platform/process/process_groups.h"
#include "platform/slow_peers.h"
#include "support/frozen.h"
#include "support/mcp_driver.h"
#include "support/mcp_fixture.h"
#include "support/mcp_peers.h"

namespace vexlo {
namespace {
using namespace std::chrono;
using test::ManagerSetup;

// The log lines without their time of day.
std::vector<std::string> log_of(McpManager& m, std::string_view key) {
  // Collects into a fresh vector, so callers may keep or compare it while the slot goes on
  // logging.
  std::vector<std::string> out;
  // An unknown key has no slot; the answer is then an empty log rather than a failure.
  auto slot = m.find_slot(key);
  if (!slot) return out;
  // Cuts the first nine characters of every line, taken as the time of day, so tests can compare
  // whole messages; the slot's own log_lines() keeps them, which is why later checks on it use
  // ends_with.
  for (const auto& line : slot->log_lines()) out.push_back(line.substr(9));
  return out;
}

// Matches a whole message exactly, not a part of one, so callers pass the full text after the time
// of day.
bool has_line(McpManager& m, std::string_view key, const std::string& line) {
  auto log = log_of(m, key);
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Takes a fresh state each call, so two calls in a row may see different statuses while a
// connection is still moving.
ServerStatus status_of(McpManager& m, std::string_view key) { return test::slot_state(m, key).status; }

// Each name becomes a stdio server running sh; the tests reach it under the key "u:" plus the
// name.
Doc with_user_servers(std::vector<std::string> names) {
  Doc doc;
  for (auto& name : names) doc.servers.push_back({name, StdioConfig{"sh"}});
  return doc;
}

// Waits until the slot is connected at a generation above `after` and has
// logged so (the line follows the state); answers the generation.
std::uint64_t connected_after(McpManager& m, std::string_view key, std::uint64_t after) {
  // Updated inside the predicate so the last generation seen is answered even when the wait gives
  // up.
  std::uint64_t generation = 0;
  // EXPECT rather than ASSERT: gtest's ASSERT macros return void and cannot be used in a function
  // that answers a value.
  EXPECT_TRUE(test::eventually([&] {
    auto s = test::slot_state(m, key);
    generation = s.generation;
    const auto log = log_of(m, key);
    // A generation above `after` tells a restart's connection from the one before it, and waiting
    // for the last log line keeps later log checks from racing its write.
    return s.status == ServerStatus::connected && s.generation > after && !log.empty() &&
           log.back().starts_with("connected (");
  }));
  return generation;
}

// Three exits are each followed by a restart whose delay doubles (1, 2 then 4 s); the fourth exit
// reaches the limit and leaves the slot in error.
TEST(Supervision, ExitsRestartAfterOneTwoAndFourSecondsThenStopAtTheLimit) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  m.ensure_project_servers(std::nullopt, milliseconds(0));
  // Generation 0 is below any real one, so the first connection counts.
  std::uint64_t generation = connected_after(m, "u:a", 0);
  // Four ends in all; only the first three are followed by a reconnect, so after the fourth the
  // loop waits for nothing.
  for (int exit = 0; exit < 4; ++exit) {
    // The second argument is the detail that appears in parentheses in the exit's error and log
    // line.
    setup.servers.latest()->end("eof", "exit code 1");
    if (exit < 3) generation = connected_after(m, "u:a", generation);
  }
  // The error is awaited rather than the status, since the status may turn to error before the
  // message is set.
  ASSERT_TRUE(test::eventually([&] { return test::slot_state(m, "u:a").error.has_value(); }));
  const auto state = test::slot_state(m, "u:a");
  EXPECT_EQ(state.status, ServerStatus::error);
  // The limit's error keeps the last exit's cause behind a "restart_limit: " prefix.
  EXPECT_EQ(*state.error, "restart_limit: server_exited: the server stopped (exit code 1)");
  std::vector<std::string> expected;
  // Each of the three restarts logs connect, exit and delay in that order; the delays are the 1,
  // 2, 4 s of the test's name.
  for (std::string delay : {"1", "2", "4"}) {
    expected.push_back("connected (protocol 2025-11-25), 0 tool(s)");
    expected.push_back("server_exited: the server stopped (exit code 1)");
    expected.push_back("restarting in " + delay + " s");
  }
  expected.push_back("connected (protocol 2025-11-25), 0 tool(s)");
  expected.push_back("server_exited: the server stopped (exit code 1)");
  EXPECT_EQ(log_of(m, "u:a"), expected);
  // Four launches: the first start plus three restarts; the fourth exit launched nothing.
  EXPECT_EQ(setup.servers.launches(), 4u);

  // An ensure leaves it there, however late; a restart starts it again, and
  // with its recent exits still counted the next exit reaches the limit at once.
  setup.clock->advance(seconds(30));
  // An ensure does not lift a slot out of the restart limit's error.
  m.ensure_project_servers(std::nullopt, milliseconds(0));
  EXPECT_EQ(status_of(m, "u:a"), ServerStatus::error);
  // An explicit restart does, and connects again at a new generation.
  m.restart("u:a", std::nullopt);
  generation = connected_after(m, "u:a", generation);
  // With no detail given, the error below has no parenthesised part.
  setup.servers.latest()->end("eof");
  ASSERT_TRUE(test::eventually([&] { return test::slot_state(m, "u:a").status == ServerStatus::error; }));
  // The four earlier exits are still in the window, so this single exit reaches the limit without
  // any delay.
  EXPECT_EQ(*test::slot_state(m, "u:a").error, "restart_limit: server_exited: the server stopped");
}

// Exits spaced beyond the window never build up, so every restart waits the first delay of one
// second.
TEST(Supervision, ExitsMoreThanAMinuteApartRestartAfterOneSecondEachTime) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  m.ensure_project_servers(std::nullopt, milliseconds(0));
  std::uint64_t generation = connected_after(m, "u:a", 0);
  for (int exit = 0; exit < 5; ++exit) {
    // The window of recent exits is as much longer as the slow-peer factor says.
    setup.clock->advance(platform::for_slow_peers(seconds(61)));
    // This reason is logged as an expired HTTP session, as counted below.
    setup.servers.latest()->end("session_expired");
    generation = connected_after(m, "u:a", generation);
  }
  auto log = log_of(m, "u:a");
  // Five exits, five one-second delays: the delay never doubled.
  EXPECT_EQ(std::count(log.begin(), log.end(), "restarting in 1 s"), 5);
  EXPECT_EQ(std::count(log.begin(), log.end(), "server_exited: the HTTP session expired"), 5);
}

TEST(Supervision, StoppedSlotsIgnoreTheirConnectionsEnd) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  // A server that never answers initialize, stopped meanwhile: nothing more is written.
  setup.servers.set_script({.answer_initialize = false});
  m.ensure_project_servers(std::nullopt, milliseconds(0));
  ASSERT_TRUE(test::eventually([&] { return setup.servers.latest() != nullptr; }));
  // Waiting for the client makes sure the stop meets a live connection, not a slot that has not
  // yet begun.
  ASSERT_TRUE(test::eventually([&] { return test::slot_state(m, "u:a").client != nullptr; }));
  m.stop_server("u:a");
  EXPECT_TRUE(test::eventually([&] { return test::slot_state(m, "u:a").status == ServerStatus::stopped; }));
  // The ended connection writes no failure and no exit after the stop; "stopped" is the only line.
  EXPECT_EQ(log_of(m, "u:a"), std::vector<std::string>{"stopped"});
  // Ending a stopped slot's connection does not count as an exit toward the restart limit.
  EXPECT_TRUE(test::slot_state(m, "u:a").recent_exits.empty());

  // A stop during the restart delay: the restart finds another generation.
  setup.servers.set_script({});
  // An ensure starts the stopped slot again.
  m.ensure_project_servers(std::nullopt, milliseconds(0));
  connected_after(m, "u:a", 0);
  // Held sleeps keep the restart inside its delay until released.
  setup.clock->hold_sleeps(true);
  setup.servers.latest()->end("eof");
  // One sleeper means the restart after the exit is waiting out its delay.
  ASSERT_TRUE(test::eventually([&] { return setup.clock->sleepers() == 1; }));
  m.stop_server("u:a");
  // Counted after the stop, so any launch by the waking restart would show below.
  const auto launches = setup.servers.launches();
  setup.clock->hold_sleeps(false);
  // No sleepers left means the restart woke and found the slot stopped under another generation.
  ASSERT_TRUE(test::eventually([&] { return setup.clock->sleepers() == 0; }));
  EXPECT_EQ(status_of(m, "u:a"), ServerStatus::stopped);
  EXPECT_EQ(setup.servers.launches(), launches);
}

// One server connects, one lacks its secret, one is disabled; a failed start is retried only once
// more than a minute has passed.
TEST(Supervision, EnsureStartsWhatIsWantedStopsTheRestAndRetriesFailuresAfterAMinute) {
  Doc doc = with_user_servers({"ok", "needs-secret", "off"});
  // TOKEN is named but never set, so this server fails before any launch.
  std::get<StdioConfig>(doc.servers[1].transport).env_keys = {"TOKEN"};
  doc.servers[2].enabled = false;
  ManagerSetup setup(std::move(doc));
  auto& m = *setup.manager;
  // The overview answered by the ensure lists servers in the document's order.
  const auto overview = m.ensure_project_servers(std::nullopt, seconds(15));
  EXPECT_EQ(overview["servers"][0]["status"], "connected");
  EXPECT_EQ(overview["servers"][1]["status"], "error");
  EXPECT_EQ(overview["servers"][1]["error"], "missing_secret: TOKEN");
  EXPECT_EQ(overview["servers"][2]["status"], "stopped");
  // A disabled server shows as stopped in the overview yet gets no slot.
  EXPECT_EQ(m.find_slot("u:off"), nullptr);
  EXPECT_EQ(log_of(m, "u:needs-secret"), std::vector<std::string>{"not started: missing_secret: TOKEN"});

  // Setting the secret alone does not restart the server; only a later ensure past the minute
  // does.
  ASSERT_TRUE(m.set_secret("u:needs-secret", "TOKEN", "t"));
  setup.clock->advance(seconds(60));  // exactly a minute is still too soon
  m.ensure_project_servers(std::nullopt, milliseconds(0));
  // At exactly 60 s the earlier failure still blocks a retry.
  EXPECT_EQ(status_of(m, "u:needs-secret"), ServerStatus::error);
  setup.clock->advance(milliseconds(1));
  // At 60.001 s the retry happens, and the 15 s wait lets it connect before the ensure answers.
  m.ensure_project_servers(std::nullopt, seconds(15));
  EXPECT_EQ(status_of(m, "u:needs-secret"), ServerStatus::connected);

  // A changed definition replaces the slot; a removed or disabled one is stopped and dropped.
  const auto first = m.find_slot("u:ok");
  ASSERT_TRUE(m.change_store([](Doc& d) {
    // Any changed field counts as a changed definition; here only the timeout differs.
    d.servers[0].timeout_secs = 121;
    d.servers[1].enabled = false;
  }));
  m.ensure_project_servers(std::nullopt, seconds(15));
  // A new slot object, not the old one updated in place.
  EXPECT_NE(m.find_slot("u:ok"), first);
  EXPECT_EQ(status_of(m, "u:ok"), ServerStatus::connected);
  EXPECT_EQ(m.find_slot("u:needs-secret"), nullptr);
  const auto lines = first->log_lines();
  // The old slot's log keeps its time-of-day prefixes, hence ends_with with a leading space.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" stopped"); }));
}

TEST(Supervision, ConnectionFailuresAreRecordedWithoutRestarts) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  // Each case fails at a different step: launch, the protocol answer, or the tool listing.
  const struct {
    test::ServerScript script;
    std::string error;
  } cases[] = {
      {{.launch_error = "spawn_failed: No such file or directory"}, "spawn_failed: No such file or directory"},
      {{.protocol = "1999-01-01"}, "unsupported_protocol: 1999-01-01"},
      {{.list_error = "nope"}, "list_failed: server_error: nope"},
  };
  for (const auto& c : cases) {
    setup.servers.set_script(c.script);
    // A restart applies the new script to a fresh connection.
    m.restart("u:a", std::nullopt);
    // The line is written just after the state changes.
    ASSERT_TRUE(test::eventually([&] { return has_line(m, "u:a", "connection failed: " + c.error); })) << c.error;
    EXPECT_EQ(status_of(m, "u:a"), ServerStatus::error);
    // The slot's error is the message without the "connection failed: " prefix of the log line.
    EXPECT_EQ(test::slot_state(m, "u:a").error, c.error);
  }
  // None of these failures counts as an exit, so no restart is scheduled.
  EXPECT_TRUE(test::slot_state(m, "u:a").recent_exits.empty());
}

// The first listed tools become the approved snapshot; later lists are compared against it, never
// written into it.
TEST(Supervision, ToolListsAreMarkedAgainstTheFirstApprovedList) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  setup.servers.set_script({.tools = json::array({test::tool_json("a"), test::tool_json("b")})});
  m.ensure_project_servers(std::nullopt, seconds(15));
  // The snapshot holds one entry per tool name.
  const auto snapshot = m.store().tool_snapshots.at("u:a");
  EXPECT_EQ(snapshot.size(), 2u);
  // The snapshot is saved in the store file under the server's key.
  EXPECT_TRUE(test::read_file(setup.store_path()).find("\"toolSnapshots\":{\"u:a\":{\"a\":\"") != std::string::npos);

  // Tools in the slot's order, each followed by a space, so the order of the server's list is
  // checked too.
  auto states = [&] {
    std::string out;
    for (const auto& t : test::slot_state(m, "u:a").tools)
      out += t.entry.name + ":" + std::string(tool_state_text(t.state)) + " ";
    return out;
  };
  EXPECT_EQ(states(), "a:ok b:ok ");
  auto connection = setup.servers.latest();
  connection->update([](test::ServerScript& s) {
    s.tools = json::array({test::tool_json("a"), test::tool_json("b", "changed"), test::tool_json("c")});
  });
  // The notice makes the manager list the tools again over the same connection.
  connection->notify({{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
  // b differs from its snapshot entry by description; c has none, so it is new.
  ASSERT_TRUE(test::eventually([&] { return states() == "a:ok b:changed c:new "; }));
  // Both the changed and the new tool count toward this number.
  EXPECT_TRUE(test::eventually(
      [&] { return has_line(m, "u:a", "2 tool(s) changed since approval: blocked until re-approved"); }));
  EXPECT_EQ(m.store().tool_snapshots.at("u:a"), snapshot);  // a later list never changes the snapshot
  // Nothing approved has gone missing yet.
  EXPECT_EQ(m.overview(std::nullopt)["servers"][0]["removedTools"], json::array());

  // The same tools in another order are all ok, and the slot follows the server's order.
  connection->update([](test::ServerScript& s) {
    s.tools = json::array({test::tool_json("b"), test::tool_json("a")});
  });
  connection->notify({{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
  ASSERT_TRUE(test::eventually([&] { return states() == "b:ok a:ok "; }));
  connection->update([](test::ServerScript& s) { s.tools = json::array({test::tool_json("a")}); });
  connection->notify({{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
  ASSERT_TRUE(test::eventually([&] { return states() == "a:ok "; }));
  // b is in the snapshot but no longer listed, so it is named as removed.
  EXPECT_EQ(m.overview(std::nullopt)["servers"][0]["removedTools"], json::array({"b"}));
  m.stop_server("u:a");
  // A stopped server reports no removed tools.
  EXPECT_EQ(m.overview(std::nullopt)["servers"][0]["removedTools"], json::array());
}

TEST(Supervision, AServerThatDropsItsWholeListNamesAFewRemovedToolsAndCountsThemAll) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  json tools = json::array();
  // Names run tool_1000 to tool_1299; they sort in the same order as they are listed.
  for (int i = 0; i < 300; ++i) tools.push_back(test::tool_json("tool_" + std::to_string(1000 + i)));
  setup.servers.set_script({.tools = tools});
  m.ensure_project_servers(std::nullopt, seconds(15));
  ASSERT_EQ(m.store().tool_snapshots.at("u:a").size(), 300u);

  auto connection = setup.servers.latest();
  // Keeps only tool_1000, so 299 approved tools go missing.
  connection->update([](test::ServerScript& s) { s.tools = json::array({test::tool_json("tool_1000")}); });
  connection->notify({{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
  ASSERT_TRUE(test::eventually([&] { return test::slot_state(m, "u:a").tools.size() == 1; }));
  const json server = m.overview(std::nullopt)["servers"][0];
  EXPECT_EQ(server["removedCount"], 299);
  // Only the first 20 removed names are given, from tool_1001 to tool_1020; removedCount still
  // counts all 299.
  ASSERT_EQ(server["removedTools"].size(), 20u);
  EXPECT_EQ(server["removedTools"][0], "tool_1001");
  EXPECT_EQ(server["removedTools"][19], "tool_1020");
}

TEST(Supervision, ABurstOfChangeNoticesRunsOneRefreshAtATimeAndEndsWithTheLastList) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  setup.servers.set_script({.tools = json::array({test::tool_json("a")})});
  m.ensure_project_servers(std::nullopt, seconds(15));
  auto connection = setup.servers.latest();

  // The server holds its answers to tools/list while the notices come, and
  // counts the lists asked for at once.
  std::mutex mutex;
  std::condition_variable changed;
  bool held = true;
  int asking = 0;
  int most_asking = 0;
  // Every listing blocks until held is cleared, so the notices below all arrive while a refresh
  // waits.
  connection->update([&](test::ServerScript& s) {
    s.on_list = [&] {
      std::unique_lock lock(mutex);
      // The highest number of listings waiting at once.
      most_asking = std::max(most_asking, ++asking);
      changed.wait(lock, [&] { return !held; });
      --asking;
    };
  });
  const json notice{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}};
  for (int i = 0; i < 1'000; ++i) {
    // The last notice comes with a changed list, so the refresh that ends the burst must see it.
    if (i == 999) {
      connection->update([](test::ServerScript& s) {
        s.tools = json::array({test::tool_json("a"), test::tool_json("last")});
      });
    }
    connection->notify(notice);
    const auto refreshing = test::slot_state(m, "u:a");
    // A request to refresh again is only recorded while a refresh runs.
    ASSERT_TRUE(!refreshing.refresh_again || refreshing.refreshing);
  }
  {
    std::lock_guard lock(mutex);
    held = false;
  }
  changed.notify_all();
  // Releasing the listings lets the pending reruns finish; not refreshing means the burst is done.
  ASSERT_TRUE(test::eventually([&] { return !test::slot_state(m, "u:a").refreshing; }));
  // One refresh at a time, not one per notice.
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(most_asking, 1);
  }
  const auto methods = connection->methods();
  // At most three listings for a thousand notices: the first connection's list and a few refreshes
  // that take in many notices each.
  EXPECT_LE(std::count(methods.begin(), methods.end(), "tools/list"), 3);
  const auto tools = test::slot_state(m, "u:a").tools;
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[1].entry.name, "last");
  // "last" is not in the approved snapshot, so it is marked added.
  EXPECT_EQ(tools[1].state, ToolState::added);
  // The log tells the first notice and then how many more came, not one line each.
  std::size_t first = 0;
  std::size_t more = 0;
  std::size_t count_lines = 0;
  // Captures the count of later notices that one log line reports together.
  const std::regex counted(R"(server reported (\d+) more change\(s\) of its tool list)");
  for (const auto& line : log_of(m, "u:a")) {
    std::smatch match;
    if (line.ends_with("server reported a changed tool list")) ++first;
    if (std::regex_search(line, match, counted)) {
      ++count_lines;
      more += std::stoul(match[1].str());
    }
  }
  EXPECT_EQ(first, 1u);
  // One first notice plus 999 counted ones accounts for all thousand.
  EXPECT_EQ(more, 999u);
  EXPECT_LE(count_lines, 3u);
}

// However often a server announces a change, its tools are listed again
// five seconds (of the manager's time) after the listing before at the
// earliest, and the last list is the one kept.
TEST(Supervision, AServerThatAnnouncesChangesAgainAndAgainIsListedAtABoundedRate) {
  // Manager time only moves when the manager or test moves it, so the gaps below measure the
  // manager's own spacing between listings.
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> listed;
  // The shared clock is captured by value so the listing hook can read the manager's time.
  const auto clock = setup.clock;
  setup.servers.set_script({.tools = json::array({test::tool_json("a")}), .on_list = [&, clock] {
                              std::lock_guard lock(mutex);
                              listed.push_back(clock->now());
                            }});
  m.ensure_project_servers(std::nullopt, seconds(15));
  auto connection = setup.servers.latest();
  const json notice{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}};
  // Every fourth notice waits for the manager to go idle, so listings start both from rest and
  // while one is running.
  for (int i = 0; i < 20; ++i) {
    if (i == 19) connection->update([](test::ServerScript& s) { s.tools = json::array({test::tool_json("last")}); });
    connection->notify(notice);
    if (i % 4 == 0) {
      ASSERT_TRUE(test::eventually([&] { return !test::slot_state(m, "u:a").refreshing; }));
    }
  }
  ASSERT_TRUE(test::eventually([&] { return !test::slot_state(m, "u:a").refreshing; }));
  std::lock_guard lock(mutex);
  ASSERT_GE(listed.size(), 3u);
  // Every pair of consecutive listings, the first connection's one included, is at least five
  // seconds apart in manager time.
  for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_GE(listed[i] - listed[i - 1], seconds(5)) << i;
  // The list from the final notice is the one kept.
  EXPECT_EQ(test::slot_state(m, "u:a").tools.at(0).entry.name, "last");
}

// Five servers each listing just under one server's bound: all their lists
// together hold no more than 8 MiB, the servers listed once the others held
// it are cut as one server's list is, and their logs and overviews say so.
TEST(Supervision, AllServersListsTogetherHoldEightMebibytesAtMost) {
  // Five servers with the same list each, checked for the total byte bound across servers.
  ManagerSetup setup(with_user_servers({"a", "b", "c", "d", "e"}));
  auto& m = *setup.manager;
  json tools = json::array();
  // Each description is 4,000 bytes, so one list holds over 2,000,000 bytes and five hold over
  // 10,000,000, above the 8,388,608 bound.
  for (int i = 0; i < 500; ++i) tools.push_back(test::tool_json("t" + std::to_string(i), std::string(4'000, 'd')));
  setup.servers.set_script({.tools = tools});
  m.ensure_project_servers(std::nullopt, seconds(15));
  std::size_t held = 0;
  std::vector<std::string> cut;
  for (const std::string name : {"a", "b", "c", "d", "e"}) {
    const auto state = test::slot_state(m, "u:" + name);
    ASSERT_EQ(state.status, ServerStatus::connected) << name;
    std::vector<ToolEntry> entries;
    for (const auto& listed : state.tools) entries.push_back(listed.entry);
    // The test sums the lists with the manager's own measure, so held and the bound use the same
    // units.
    held += held_tool_bytes(entries);
    // A cut server's log names the total bound that was passed.
    if (state.tools_cut == SlotState::ToolsCut::all) {
      cut.push_back(name);
      EXPECT_NE(m.log_text("u:" + name).find("all servers' tool lists together passed 8388608 bytes"),
                std::string::npos)
          << m.log_text("u:" + name);
    } else {
      EXPECT_EQ(state.tools_cut, SlotState::ToolsCut::none) << name;
      // An uncut list keeps its last tool's description whole.
      EXPECT_EQ(entries.back().description.size(), 4'000u) << name;
    }
  }
  EXPECT_LE(held, tools_max_total_bytes);
  // The lists held come within 2,000,000 bytes of the bound, less than one full list, so no more
  // was cut than needed.
  EXPECT_GT(held, tools_max_total_bytes - 2'000'000);
  // Exactly one server's list is cut.
  EXPECT_EQ(cut.size(), 1u);
  const json overview = m.overview(std::nullopt);
  for (const auto& server : overview["servers"]) {
    const bool is_cut = std::find(cut.begin(), cut.end(), server["name"]) != cut.end();
    // Uncut servers report null, the cut one "all".
    EXPECT_EQ(server["toolsCut"], is_cut ? json("all") : json(nullptr)) << server["name"];
  }
}

TEST(Supervision, AFailedRefreshKeepsTheToolsAndAFirstSnapshotStaysInMemoryWhenUnsaved) {
  ManagerSetup setup(with_user_servers({"a"}));
  auto& m = *setup.manager;
  // The store file must exist before it can be frozen.
  test::write_file(setup.store_path(), "{}");
  // Freezing the file makes every save of the store fail.
  test::Frozen frozen(setup.store_path(), test::Frozen::Kind::entry);
  // Filesystems without the immutable attribute cannot run this test.
  if (!frozen.ok()) GTEST_SKIP() << "no immutable attribute here";
  setup.servers.set_script({.tools = json::array({test::tool_json("a")})});
  m.ensure_project_servers(std::nullopt, seconds(15));
  EXPECT_EQ(status_of(m, "u:a"), ServerStatus::connected);
  // The snapshot is kept in memory even though saving it failed.
  EXPECT_EQ(m.store().tool_snapshots.count("u:a"), 1u);
  const auto log = log_of(m, "u:a");
  ASSERT_FALSE(log.empty());
  // The save failure is the first line, logged before the connected line; only the start of its
  // text is checked.
  EXPECT_TRUE(log[0].starts_with("could not save tool snapshot: Yazılamadı: ")) << log[0];

  // A refresh whose listing fails keeps the tools it had.
  auto connection = setup.servers.latest();
  // Only the next listing fails; the connection stays up.
  connection->update([](test::ServerScript& s) { s.list_error = "gone"; });
  connection->notify({{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
  EXPECT_TRUE(
      test::eventually([&] { return has_line(m, "u:a", "could not refresh tools: list_failed: server_error: gone"); }));
  // The refresh failure leaves the one tool listed before in place.
  EXPECT_EQ(test::slot_state(m, "u:a").tools.size(), 1u);
}

// Servers of the fake over stdio whose tool listing drips: a first page with
// a next cursor after 150 ms, then a page that comes only past its own time
// limit (20 s), against a limit of three seconds (instead of 60) for
// initialize and the whole listing: one drips from its first listing on, the
// other after a change notice that follows its first list. The listing ends
// at the connection's limit, not before and well before the page's own (the
// limit also holds the start of the fake's interpreter, which a loaded
// machine slows many times over).
TEST(Supervision, ADrippingToolListingEndsAtTheConnectionsTimeLimit) {
  constexpr auto limit = seconds(3);
  // A listing that waited for the late page would end no sooner than this.
  constexpr auto done_within = seconds(20);
  // Builds a rule answering tools/list `times` times, each after sleeping `sleep_ms`, with one
  // tool and a cursor asking for another page.
  const auto page = [](int sleep_ms, int times) {
    return json{
        {"method", "tools/list"},
        {"times", times},
        {"actions",
         {{{"sleep_ms", sleep_ms}},
          {{"out", R"({"jsonrpc":"2.0","id":{id},"result":{"tools":[{"name":"t","inputSchema":{"type":"object"}}],)"
                   R"("nextCursor":"more"}})"
                   "\n"}}}}};
  };
  // Answers the first listing after 150 ms.
  const json first_page = page(150, 1);
  // Every later page request sleeps far beyond the three-second limit.
  const json late_page = page(60'000, 1'000);
  // The first listing is answered by the fake's built-in list, then a change notice is sent, so
  // the dripping pages come only with the refresh.
  const json first_list_then_notice = {
      {"method", "tools/list"},
      {"actions",
       {{{"builtin", true}}, {{"send", {{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}}}}}}};
  Doc doc;
  for (const auto& [name, rules] : {std::pair{"drip", json::array({first_page, late_page})},
                                    std::pair{"later", json::array({first_list_then_notice, first_page, late_page})}}) {
    // Each server runs the fake in python3 with its rules as JSON on the command line.
    doc.servers.push_back(
        {name, StdioConfig{"python3", {test::fake_stdio_path(), "--script", json{{"rules", rules}}.dump()}}});
  }
  auto& groups = test::lasting_process_groups();
  // Real transport and real processes here, not the in-process servers of the other tests.
  ManagerSetup setup(
      std::move(doc),
      [&groups](const LaunchSpec& spec, InboundHandler inbound, LogSink log, seconds timeout) {
        return launch_transport(spec, std::move(inbound), std::move(log), timeout, groups);
      },
      [&](McpManagerOptions& options) { options.connect_time_limit = limit; });
  auto& m = *setup.manager;
  // The real steady clock, since the limit runs in real time against real processes.
  const auto started = steady_clock::now();
  m.ensure_project_servers(std::nullopt, milliseconds(0));

  ASSERT_TRUE(test::eventually([&] { return status_of(m, "u:drip") != ServerStatus::connecting; }));
  // The listing ends no earlier than the connection's limit.
  EXPECT_GE(steady_clock::now() - started, limit);
  // And well before the late page could have come.
  EXPECT_LT(steady_clock::now() - started, done_within);
  EXPECT_EQ(status_of(m, "u:drip"), ServerStatus::error);
  // A listing that times out fails the connection.
  ASSERT_EQ(test::slot_state(m, "u:drip").error, "list_failed: timeout");
  EXPECT_TRUE(test::eventually([&] { return has_line(m, "u:drip", "connection failed: list_failed: timeout"); }));

  ASSERT_TRUE(test::eventually([&] {
    // "later" connected with its built-in list; the notice's refresh then drips.
    return has_line(m, "u:later", "server reported a changed tool list") && !test::slot_state(m, "u:later").refreshing;
  }));
  EXPECT_LT(steady_clock::now() - started, done_within);
  EXPECT_TRUE(has_line(m, "u:later", "could not refresh tools: list_failed: timeout")) << m.log_text("u:later");
  // A timed-out refresh leaves the server connected with its earlier tools.
  EXPECT_EQ(status_of(m, "u:later"), ServerStatus::connected);
  // Stops both servers before the fixture goes away.
  m.stop_all();
}

}  // namespace
}  // namespace vexlo
