// Tool calls against scripted in-process servers and a clock that moves only
// when told to: tickets, decisions, cancelling and the server check.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>

#include "mcp/mcp_manager.h"
#include "support/mcp_fixture.h"

namespace vexlo {
namespace {
using namespace std::chrono;
using test::ManagerSetup;

// Both projects point at roots that do not exist, so neither has a .mcp.json of its own.
const ProjectRef project{"p0123456789abcdef", "/nonexistent/app"};
const ProjectRef other_project{"pfedcba9876543210", "/nonexistent/other"};

// A manager with the user server "a" connected, listing `tools`.
struct Connected {
  // The constructor leaves "a" connected with `tools` listed, or records a failure.
  explicit Connected(std::vector<std::string> tools = {"echo", "slow"}) : setup(doc()) {
    json listed = json::array();
    for (const auto& name : tools) listed.push_back(test::tool_json(name));
    // The tools/call hook echoes its parameters as text; for "slow" it gives no result, which the
    // cancel test uses to keep a call running.
    setup.servers.set_script({.tools = listed, .call = [](const json& params) -> std::optional<json> {
                                if (params.value("name", "") == "slow") return std::nullopt;
                                return json{{"content", {{{"type", "text"}, {"text", params.dump()}}}}};
                              }});
    // The 15 s wait lets the connection finish before the check below.
    m().ensure_servers(std::nullopt, seconds(15));
    EXPECT_EQ(test::slot_state(m(), "u:a").status, ServerStatus::connected);
  }
  static Doc doc() {
    Doc d;
    d.servers.push_back({"a", StdioConfig{"sh"}});
    // The third field leaves "off" disabled.
    d.servers.push_back({"off", StdioConfig{"sh"}, false});
    return d;
  }
  McpManager& m() { return *setup.manager; }
  // Answers an empty string on failure, after recording it, so a test can go on.
  std::string ticket(const std::string& tool = "echo", const ProjectRef& in = project) {
    auto answer = m().prepare_call(in, "u:a", tool, "{}");
    EXPECT_TRUE(answer) << answer.error();
    return answer ? (*answer)["ticket"].get<std::string>() : "";
  }
  // Only the parameters of tools/call requests on the latest connection, in the order received.
  std::vector<std::string> calls_received() {
    std::vector<std::string> out;
    for (const auto& message : setup.servers.latest()->received()) {
      if (message.value("method", "") == "tools/call") out.push_back(message["params"].dump());
    }
    return out;
  }

  ManagerSetup setup;
};

// A success comes back as "(ok) " plus its body, so a test expecting an error fails showing what
// came instead.
std::string error_of(const McpAnswer& answer) { return answer ? "(ok) " + answer->dump() : answer.error(); }

TEST(ToolCalls, PrepareReadsTheArgumentsAndIssuesOneTimeVersion4Tickets) {
  Connected c;
  // Ten thousand levels of nesting are refused as invalid arguments.
  const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
  // `{"k":"` and `"}` add eight bytes, so the text is exactly max_call_argument_bytes long.
  std::string largest = "{\"k\":\"" + std::string(max_call_argument_bytes - 8, 'x') + "\"}";
  ASSERT_EQ(largest.size(), max_call_argument_bytes);
  const struct {
    std::string args;
    std::string error;  // empty: a ticket
  } cases[] = {
      {"", ""},
      {" \n", ""},
      {"\xe3\x80\x80\t", ""},  // an ideographic space is white space too
      {R"({"b":1,"a":{"d":2,"c":3}})", ""},
      {largest, ""},
      {largest + " ", "arguments_too_large"},
      {"[]", "invalid_arguments"},
      {"null", "invalid_arguments"},
      {"5", "invalid_arguments"},
      {"{", "invalid_arguments"},
      {"{} {}", "invalid_arguments"},
      {deep, "invalid_arguments"},
  };
  // Version nibble 4 and variant nibble 8, 9, a or b.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> tickets;
  for (const auto& k : cases) {
    auto answer = c.m().prepare_call(project, "u:a", "echo", k.args);
    if (!k.error.empty()) {
      EXPECT_EQ(error_of(answer), k.error) << k.args.substr(0, 40);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["auto"], false);
    EXPECT_EQ((*answer)["server"], "a");
    EXPECT_EQ((*answer)["scope"], "user");
    EXPECT_EQ((*answer)["tool"], "echo");
    const std::string ticket = (*answer)["ticket"];
    EXPECT_TRUE(std::regex_match(ticket, v4)) << ticket;
    tickets.insert(ticket);
  }
  // Five cases give tickets, and all five differ.
  EXPECT_EQ(tickets.size(), 5u);

  // The server gets the parsed object; a ticket is redeemed once.
  auto ticket = c.m().prepare_call(project, "u:a", "echo", R"({"b":1,"a":{"d":2,"c":3}})");
  const std::string t = (*ticket)["ticket"];
  auto result = c.m().run_call(project, t, CallDecision::once);
  ASSERT_TRUE(result) << result.error();
  // The server gets the arguments as an object, here with its keys sorted by the JSON library.
  EXPECT_EQ(
      *result,
      json::parse(
          R"({"isError":false,"text":"{\"arguments\":{\"a\":{\"c\":3,\"d\":2},\"b\":1},\"name\":\"echo\"}","truncated":false})"));
  // A redeemed ticket is gone.
  EXPECT_EQ(error_of(c.m().run_call(project, t, CallDecision::once)), "unknown_ticket");
  // Another project's call takes the ticket and fails.
  const std::string elsewhere = c.ticket();
  // A call from the wrong project uses up the ticket, so the right project then finds nothing.
  EXPECT_EQ(error_of(c.m().run_call(other_project, elsewhere, CallDecision::once)), "unknown_ticket");
  EXPECT_EQ(error_of(c.m().run_call(project, elsewhere, CallDecision::once)), "unknown_ticket");
}

TEST(ToolCalls, TicketsLastUnder900SecondsAndAtMost64Wait) {
  Connected c;
  const std::string early = c.ticket();
  // 899.999 s after issue a ticket still runs.
  c.setup.clock->advance(milliseconds(899'999));
  EXPECT_TRUE(c.m().run_call(project, early, CallDecision::once));
  const std::string late = c.ticket();
  c.setup.clock->advance(seconds(900));
  // At 900 s it has expired.
  EXPECT_EQ(error_of(c.m().run_call(project, late, CallDecision::once)), "unknown_ticket");

  // The 65th pending ticket is refused until the oldest is 900 s old.
  c.ticket();
  c.setup.clock->advance(seconds(1));
  for (int i = 1; i < 64; ++i) c.ticket();
  EXPECT_EQ(error_of(c.m().prepare_call(project, "u:a", "echo", "")), "too_many_pending");
  // Now the oldest is 900 s old and expired, leaving room for exactly one more.
  c.setup.clock->advance(seconds(899));
  EXPECT_TRUE(c.m().prepare_call(project, "u:a", "echo", ""));
  EXPECT_EQ(error_of(c.m().prepare_call(project, "u:a", "echo", "")), "too_many_pending");
}

TEST(ToolCalls, DecisionsDenyAskOrRememberPerProject) {
  Connected c;
  // "deny" answers null and the server hears nothing.
  auto denied = c.m().run_call(project, c.ticket(), CallDecision::deny);
  ASSERT_TRUE(denied);
  EXPECT_EQ(*denied, nullptr);
  EXPECT_TRUE(c.calls_received().empty());
  // Without a stored rule an automatic decision is refused.
  EXPECT_EQ(error_of(c.m().run_call(project, c.ticket(), CallDecision::automatic)), "approval_required");

  // "always" stores the rule before the call; then "auto" holds, in this project only.
  EXPECT_TRUE(c.m().run_call(project, c.ticket(), CallDecision::always));
  EXPECT_EQ(c.m().store().allow.at(project.key), (std::vector<AllowRule>{{"u:a", "echo"}}));
  // The same rule is not stored twice.
  EXPECT_TRUE(c.m().run_call(project, c.ticket(), CallDecision::always));  // no second copy
  EXPECT_EQ(c.m().store().allow.at(project.key).size(), 1u);
  auto there = c.m().prepare_call(project, "u:a", "echo", "");
  EXPECT_EQ((*there)["auto"], true);
  // The rule holds for its own project only.
  EXPECT_EQ((*c.m().prepare_call(other_project, "u:a", "echo", ""))["auto"], false);
  EXPECT_TRUE(c.m().run_call(project, (*there)["ticket"], CallDecision::automatic));
  // Removed meanwhile: a ticket prepared with the rule asks again.
  const std::string ticket = (*c.m().prepare_call(project, "u:a", "echo", ""))["ticket"];
  ASSERT_TRUE(c.m().allow_remove(project.key, "u:a", "echo"));
  // The rule is checked again when the call runs, not only at prepare.
  EXPECT_EQ(error_of(c.m().run_call(project, ticket, CallDecision::automatic)), "approval_required");
  // Three calls reached the server: the two "always" ones and the automatic one.
  EXPECT_EQ(c.calls_received().size(), 3u);
}

TEST(ToolCalls, TheServerCheckAndTheToolList) {
  Connected c({"echo", "new_one"});
  // A tool that is not in the approved snapshot is not callable.
  ASSERT_TRUE(c.m().change_store([](Doc& doc) { doc.tool_snapshots["u:a"].erase("new_one"); }));
  c.m().restart("u:a", std::nullopt);
  ASSERT_TRUE(test::eventually([&] { return test::slot_state(c.m(), "u:a").status == ServerStatus::connected; }));
  const struct {
    std::string key, tool, error;
  } cases[] = {
      {"x:a", "echo", "server_not_in_project"},
      {"p:" + other_project.key + ":a", "echo", "server_not_in_project"},
      {"p:" + project.key + ":a", "echo", "server_not_approved"},  // no .mcp.json there
      {"u:none", "echo", "server_disabled"},
      {"u:off", "echo", "server_disabled"},
      {"u:a", "nothing", "unknown_tool"},
      {"u:a", "new_one", "tool_changed"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(error_of(c.m().prepare_call(project, k.key, k.tool, "")), k.error) << k.key << " " << k.tool;
  }
  // Disabling is checked after the server and tool checks pass.
  ASSERT_TRUE(c.m().set_tool_enabled(std::nullopt, "u:a", "echo", false));
  EXPECT_EQ(error_of(c.m().prepare_call(project, "u:a", "echo", "")), "tool_disabled");

  // A server that cannot start: the slot's error after the ensure.
  c.setup.servers.set_script({.launch_error = "spawn_failed: gone"});
  // After the stop, prepare_call connects again and reports the slot's error.
  c.m().stop_server("u:a");
  EXPECT_EQ(error_of(c.m().prepare_call(project, "u:a", "echo", "")), "not_connected: spawn_failed: gone");
}

TEST(ToolCalls, ATicketTurnedOffOrChangedBeforeItsCallIsNotRun) {
  Connected c;
  const std::string off = c.ticket();
  const std::string changed = c.ticket();
  ASSERT_TRUE(c.m().set_tool_enabled(std::nullopt, "u:a", "echo", false));
  // A disabled tool is refused at run time, even with "always".
  EXPECT_EQ(error_of(c.m().run_call(project, off, CallDecision::always)), "tool_disabled");
  // A refused call stores no rule.
  EXPECT_TRUE(c.m().store().allow.empty());
  ASSERT_TRUE(c.m().set_tool_enabled(std::nullopt, "u:a", "echo", true));
  // Marks the tool changed in the slot directly, without a new listing.
  c.m().find_slot("u:a")->locked([](SlotState& s) { s.tools[0].state = ToolState::changed; });
  EXPECT_EQ(error_of(c.m().run_call(project, changed, CallDecision::once)), "tool_changed");
  EXPECT_TRUE(c.calls_received().empty());
}

TEST(ToolCalls, ACancelWithdrawsAPendingTicketOrStopsItsCall) {
  Connected c;
  const std::string pending = c.ticket();
  c.m().cancel_call(pending);
  // An unknown ticket is ignored without an error.
  c.m().cancel_call("no-such-ticket");
  EXPECT_EQ(error_of(c.m().run_call(project, pending, CallDecision::once)), "unknown_ticket");

  // A running call stops, and the server is told.
  const std::string running = c.ticket("slow");
  auto call = std::async(std::launch::async, [&] { return c.m().run_call(project, running, CallDecision::once); });
  // The call has reached the server before it is cancelled.
  ASSERT_TRUE(test::eventually([&] { return !c.calls_received().empty(); }));
  c.m().cancel_call(running);
  EXPECT_EQ(error_of(call.get()), "cancelled");
  const auto methods = c.setup.servers.latest()->methods();
  EXPECT_EQ(methods.back(), "notifications/cancelled");
  const auto log = c.m().find_slot("u:a")->log_lines();
  // The call is logged, then its failure.
  EXPECT_TRUE(log[log.size() - 2].ends_with(" call slow"));
  EXPECT_TRUE(log.back().ends_with(" call slow failed: cancelled"));

  // A cancel while the call waits for its server to connect: nothing is sent.
  std::promise<void> release;
  // Shared so the hook can be copied while every copy waits on the same release.
  std::shared_future<void> released = release.get_future().share();
  const std::string waiting = c.ticket();
  c.setup.servers.set_script(
      {.tools = json::array({test::tool_json("echo")}), .on_initialize = [released] { released.wait(); }});
  // Stopping forces the next call to connect again first.
  c.m().stop_server("u:a");
  auto reconnecting =
      std::async(std::launch::async, [&] { return c.m().run_call(project, waiting, CallDecision::once); });
  // The second launch is the reconnect that the waiting call started.
  ASSERT_TRUE(test::eventually([&] { return c.setup.servers.launches() == 2; }));
  c.m().cancel_call(waiting);
  release.set_value();
  EXPECT_EQ(error_of(reconnecting.get()), "cancelled");
  // The connection finished initializing and listing, but no tools/call was sent.
  EXPECT_EQ(c.setup.servers.latest()->methods(),
            (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list"}));
}

TEST(ToolCalls, TheAllowListInProjectOrderAndItsRemoval) {
  Doc doc;
  // Duplicate rules are kept as stored.
  doc.allow["pb"] = {{"u:x", "t1"}, {"p:srv", "t2"}, {"u:x", "t1"}};
  doc.allow["pa"] = {{"u:y", "t3"}};
  doc.allow["pc"] = {};
  ManagerSetup setup(doc);
  auto& m = *setup.manager;
  // Projects in key order; rules keep their stored order; a project without rules adds no entries.
  EXPECT_EQ(m.allow_list().value(), json::parse(R"([{"project":"pa","server":"u:y","tool":"t3"},
    {"project":"pb","server":"u:x","tool":"t1"},{"project":"pb","server":"p:srv","tool":"t2"},
    {"project":"pb","server":"u:x","tool":"t1"}])"));
  // Both copies go; the rule form of a project server matches, its full key does not.
  ASSERT_TRUE(m.allow_remove("pb", "u:x", "t1"));
  // A full project-server key is turned into its rule form before matching.
  ASSERT_TRUE(m.allow_remove("pb", "p:pb:srv", "t2"));
  // Removing from an unknown project still succeeds.
  ASSERT_TRUE(m.allow_remove("nowhere", "u:y", "t3"));
  EXPECT_TRUE(
      test::read_file(setup.store_path())
          .starts_with(R"({"allow":{"pa":[{"server":"u:y","tool":"t3"}],"pb":[{"server":"p:srv","tool":"t2"}]},)"));
  ASSERT_TRUE(m.allow_remove("pb", "p:srv", "t2"));
  ASSERT_TRUE(m.allow_remove("pa", "u:y", "t3"));
  EXPECT_EQ(m.allow_list().value(), json::array());
  // Projects left without rules are dropped from the saved store.
  EXPECT_TRUE(test::read_file(setup.store_path()).starts_with(R"({"allow":{},)"));

  // Only the project key in the middle of a p: key is dropped; other keys come back unchanged.
  EXPECT_EQ(allow_rule_server("p:pa:srv"), "p:srv");
  EXPECT_EQ(allow_rule_server("p:srv"), "p:srv");
  EXPECT_EQ(allow_rule_server("u:a:b"), "u:a:b");
  EXPECT_EQ(allow_rule_server(""), "");
}

}  // namespace
}  // namespace vexlo
