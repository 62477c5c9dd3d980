// The MCP commands end to end through vexlo-driver: mcp.json written before
// start, project folders opened with project_open, the commands as JSON
// lines, against the reference server (stdio and HTTP) and the fakes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "config/app_config.h"
#include "mcp/config/definition_hash.h"
#include "mcp/transport/stdio_transport.h"
#include "support/driver_process.h"
#include "support/fake_service.h"
#include "support/mcp_driver.h"
#include "support/mcp_fixture.h"
#include "support/mcp_peers.h"
#include "support/processes.h"
#include "support/test_env.h"
#include "workspace/app_state.h"

namespace vexlo::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

const std::string reference_server = reference_server_path();
const std::string fake_stdio = fake_stdio_path();

TEST(McpCommands, TheReferenceServerConnectsOverStdioAndHttp) {
  FakeService http(reference_http_server());
  json servers = json::array();
  servers.push_back({{"name", "ref"},
                     {"transport", {{"kind", "stdio"}, {"command", "node"}, {"args", {reference_server, "stdio"}}}}});
  servers.push_back({{"name", "web"}, {"transport", {{"kind", "http"}, {"url", http.origin() + "/mcp"}}}});
  McpDriver d(dump_json({{"servers", servers}}));

  const json overview = d.ok("mcp_ensure", {{"waitMs", 60'000}});
  ASSERT_EQ(overview["servers"].size(), 2u);
  for (const auto& key : {"u:ref", "u:web"}) {
    const json s = d.server_when(key, [](const json& x) { return x["status"] == "connected" && all_tools_ok(x); });
    EXPECT_EQ(s["protocol"], "2025-11-25");
    EXPECT_EQ(s["error"], nullptr);
    EXPECT_EQ(s["enabled"], true);
    EXPECT_EQ(s["scope"], "user");
    EXPECT_EQ(s["timeoutSecs"], 120);
    if (std::string(key) == "u:ref") {
      ASSERT_TRUE(s["pid"].is_number_unsigned()) << s.dump();
      EXPECT_TRUE(fs::exists("/proc/" + std::to_string(s["pid"].get<int>())));
      EXPECT_EQ(s["transport"], json({{"kind", "stdio"},
                                      {"command", "node"},
                                      {"args", {reference_server, "stdio"}},
                                      {"envKeys", json::array()},
                                      {"cwd", d.home().string()}}));
    } else {
      EXPECT_EQ(s["pid"], nullptr);
    }
    const json lines = d.log_lines(key);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const json& l) {
      return l.get<std::string>().starts_with("connected (protocol 2025-11-25), ");
    })) << lines.dump();
  }
  const json stored = json::parse(read_file(d.data_dir() / "mcp.json"));
  EXPECT_FALSE(stored["toolSnapshots"]["u:ref"].empty());
  EXPECT_FALSE(stored["toolSnapshots"]["u:web"].empty());
  EXPECT_TRUE(stored["toolSnapshots"]["u:ref"].contains("echo"));
}

TEST(McpCommands, OverviewOfUserAndProjectServers) {
  TempDir projects;
  const fs::path root = projects / "app";
  const json docs = {{"command", "python3"}, {"args", {fake_stdio}}, {"env", {{"A", "lit"}}}};
  const json edited_before = {{"command", "python3"}, {"args", {"old.py"}}};
  const json edited_now = {{"command", "python3"}, {"args", {"new.py"}}, {"env", {{"K", "${K}"}}}};
  const json fresh = {{"url", "https://mcp.example.com/x"}, {"headers", {{"Authorization", "${TOKEN}"}}}};
  write_file(
      root / ".mcp.json",
      dump_json({{"mcpServers", {{"docs", docs}, {"edited", edited_now}, {"fresh", fresh}, {"bad name", docs}}}}));
  fs::create_directories(projects / "empty");
  const std::string key = project_key(fs::canonical(root));
  auto def = [](const std::string& name, const json& server) {
    return parse_project_file(dump_json({{"mcpServers", {{name, server}}}})).definitions.servers.at(0);
  };
  const json reviews = {{key,
                         {{"docs",
                           {{"hash", definition_hash(def("docs", docs))},
                            {"approved", true},
                            {"at", 1},
                            {"def", to_json(def("docs", docs))}}},
                          {"edited",
                           {{"hash", definition_hash(def("edited", edited_before))},
                            {"approved", true},
                            {"at", 1},
                            {"def", to_json(def("edited", edited_before))}}}}}};
  json servers = json::array();
  servers.push_back(
      {{"name", "off"}, {"enabled", false}, {"transport", {{"kind", "http"}, {"url", "https://a.example/"}}}});
  servers.push_back(
      {{"name", "sec"}, {"transport", {{"kind", "stdio"}, {"command", "python3"}, {"envKeys", {"TOKEN"}}}}});
  McpDriver d(dump_json({{"servers", servers}, {"reviews", reviews}}));
  EXPECT_EQ(d.open_project(root), key);

  const json overview = d.ok("mcp_ensure", {{"project", key}, {"waitMs", 60'000}});
  EXPECT_EQ(
      overview["projectFile"],
      json({{"present", true}, {"error", nullptr}, {"invalid", {{{"name", "bad name"}, {"error", "invalid_name"}}}}}));
  std::vector<std::string> keys;
  for (const auto& s : overview["servers"]) keys.push_back(s["key"]);
  // The servers are read by their places below: a list of other length ends the test here.
  ASSERT_EQ(keys, (std::vector<std::string>{"u:off", "u:sec", "p:" + key + ":docs", "p:" + key + ":edited",
                                            "p:" + key + ":fresh"}));
  const json& off = overview["servers"][0];
  EXPECT_EQ(off["status"], "stopped");
  EXPECT_EQ(off["enabled"], false);
  EXPECT_EQ(off["transport"], json({{"kind", "http"}, {"url", "https://a.example/"}, {"headerKeys", json::array()}}));
  const json& sec = overview["servers"][1];
  EXPECT_EQ(sec["status"], "error");
  EXPECT_EQ(sec["error"], "missing_secret: TOKEN");
  EXPECT_EQ(sec["secrets"], json::parse(R"([{"fromFile":false,"key":"TOKEN","set":false}])"));
  EXPECT_EQ(sec["review"], nullptr);
  EXPECT_EQ(sec["defHash"], nullptr);
  EXPECT_EQ(d.log_lines("u:sec"), json({"not started: missing_secret: TOKEN"}));

  const json& approved = overview["servers"][2];
  EXPECT_EQ(approved["scope"], "project");
  EXPECT_EQ(approved["review"], "approved");
  EXPECT_EQ(approved["status"], "connected");
  EXPECT_EQ(approved["defHash"], definition_hash(def("docs", docs)));
  EXPECT_EQ(approved["previous"], nullptr);
  EXPECT_EQ(approved["enabled"], true);
  EXPECT_EQ(approved["timeoutSecs"], 120);
  EXPECT_EQ(approved["secrets"], json::parse(R"([{"fromFile":true,"key":"A","set":true}])"));
  EXPECT_EQ(approved["transport"]["cwd"], fs::canonical(root).string());
  EXPECT_EQ(approved["transport"]["envKeys"], json({"A"}));
  EXPECT_TRUE(all_tools_ok(approved)) << approved["tools"].dump();

  const json& edited = overview["servers"][3];
  EXPECT_EQ(edited["review"], "changed");
  EXPECT_EQ(edited["status"], "stopped");
  EXPECT_EQ(edited["defHash"], definition_hash(def("edited", edited_now)));
  EXPECT_EQ(edited["previous"], json({{"kind", "stdio"},
                                      {"command", "python3"},
                                      {"args", {"old.py"}},
                                      {"envKeys", json::array()},
                                      {"cwd", fs::canonical(root).string()},
                                      {"env", json::object()}}));
  EXPECT_EQ(edited["secrets"], json::parse(R"([{"fromFile":false,"key":"K","set":false}])"));

  const json& unreviewed = overview["servers"][4];
  EXPECT_EQ(unreviewed["review"], "needs_review");
  EXPECT_EQ(unreviewed["status"], "stopped");
  EXPECT_EQ(unreviewed["tools"], json::array());
  EXPECT_EQ(unreviewed["removedTools"], json::array());
  EXPECT_EQ(unreviewed["protocol"], "");
  EXPECT_EQ(unreviewed["pid"], nullptr);
  EXPECT_EQ(unreviewed["previous"], nullptr);
  EXPECT_EQ(unreviewed["transport"],
            json({{"kind", "http"},
                  {"url", "https://mcp.example.com/x"},
                  {"headerKeys", {"Authorization"}},
                  {"headers", {{"Authorization", {{"kind", "placeholder"}, {"value", "TOKEN"}}}}}}));

  // Without a project only the user servers, even while project servers run.
  const json users = d.ok("mcp_overview", {{"project", nullptr}});
  EXPECT_EQ(users["servers"].size(), 2u);
  EXPECT_EQ(users["projectFile"], json({{"present", false}, {"error", nullptr}, {"invalid", json::array()}}));
  const std::string empty_key = d.open_project(projects / "empty");
  EXPECT_EQ(d.ok("mcp_overview", {{"project", empty_key}})["projectFile"]["present"], false);

  // An unusable file lists no project server, and the next ensure stops them.
  write_file(root / ".mcp.json", "{\"mcpServers\": 1}");
  const json broken = d.ok("mcp_ensure", {{"project", key}});
  EXPECT_EQ(broken["projectFile"],
            json({{"present", true}, {"error", "missing_mcp_servers"}, {"invalid", json::array()}}));
  EXPECT_EQ(broken["servers"].size(), 2u);
  // The slot is gone (its log with it) and so is the process.
  EXPECT_EQ(d.ok("mcp_log", {{"key", "p:" + key + ":docs"}}), "");
  EXPECT_TRUE(wait_group_gone(approved["pid"].get<int>(), seconds(30)));
  fs::remove(root / ".mcp.json");
  ASSERT_EQ(::mkfifo((root / ".mcp.json").c_str(), 0600), 0);
  EXPECT_EQ(d.ok("mcp_overview", {{"project", key}})["projectFile"]["error"], "not_a_file");

  // Refusals: a project that is not open; arguments of the wrong type.
  EXPECT_EQ(d.err("mcp_overview", {{"project", ""}}), "Bu oturumun proje klasörü açık değil.");
  EXPECT_EQ(d.err("mcp_ensure", {{"project", "p0000000000000000"}}), "Bu oturumun proje klasörü açık değil.");
  for (const json& wait : {json(-1), json(1.5), json("10")}) {
    const std::string error = d.err("mcp_ensure", {{"waitMs", wait}});
    EXPECT_TRUE(error.starts_with("invalid args `waitMs` for command `mcp_ensure`")) << error;
  }
  EXPECT_TRUE(d.err("mcp_stop", json::object()).get<std::string>().starts_with("invalid args `key`"));
}

// The names of an object's members in the order the text has them.
std::vector<std::string> member_names(const ordered_json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// McpOverview, its records and McpTicket reach the page in their documented
// member order (the envelope in byte order); mcp.json and the tool hashes in
// it stay in byte order.
TEST(McpCommands, AnswersKeepTheirMemberOrderOnTheWire) {
  TempDir projects;
  const fs::path root = projects / "app";
  const json docs = {{"command", "python3"}, {"args", {"x.py"}}, {"env", {{"B", "${B}"}, {"A", "lit"}}}};
  write_file(root / ".mcp.json", dump_json({{"mcpServers", {{"docs", docs}, {"bad name", docs}}}}));
  json servers = json::array();
  servers.push_back({{"name", "off"},
                     {"enabled", false},
                     {"transport", {{"kind", "http"}, {"url", "https://a.example/"}, {"headerKeys", {"X-Key"}}}}});
  servers.push_back(fake_user_server("live"));
  McpDriver d(dump_json({{"servers", servers}}));
  const std::string key = d.open_project(root);
  const std::string cwd = fs::canonical(root).string();
  const std::string hash =
      definition_hash(parse_project_file(dump_json({{"mcpServers", {{"docs", docs}}}})).definitions.servers.at(0));
  ASSERT_TRUE(all_tools_ok(d.ok("mcp_ensure", {{"project", key}, {"waitMs", 60'000}})["servers"][1]));

  const std::string line = d.process().call_text("mcp_overview", {{"project", key}});
  const std::string off =
      R"({"key":"u:off","scope":"user","name":"off","transport":{"kind":"http","url":"https://a.example/",)"
      R"("headerKeys":["X-Key"]},"enabled":false,"status":"stopped","error":null,"review":null,"defHash":null,)"
      R"("previous":null,"tools":[],"toolsRev":"e3b0c44298fc1c149afbf4c8996fb924",)"
      R"("toolCounts":{"listed":0,"offered":0,"awaiting":0},"removedTools":[],"removedCount":0,)"
      R"("secrets":[{"key":"X-Key","set":false,"fromFile":false}],)"
      R"("timeoutSecs":120,"protocol":"","pid":null,"toolsCut":null})";
  const std::string project_server =
      R"({"key":"p:)" + key +
      R"(:docs","scope":"project","name":"docs","transport":{"kind":"stdio",)"
      R"("command":"python3","args":["x.py"],"envKeys":["A","B"],"cwd":)" +
      dump_json(json(cwd)) +
      R"(,"env":{"A":{"kind":"literal","value":"lit"},"B":{"kind":"placeholder","value":"B"}}},"enabled":true,)"
      R"("status":"stopped","error":null,"review":"needs_review","defHash":")" +
      hash +
      R"(","previous":null,"tools":[],"toolsRev":"e3b0c44298fc1c149afbf4c8996fb924",)"
      R"("toolCounts":{"listed":0,"offered":0,"awaiting":0},"removedTools":[],"removedCount":0,)"
      R"("secrets":[{"key":"A","set":true,"fromFile":true},)"
      R"({"key":"B","set":false,"fromFile":false}],"timeoutSecs":120,"protocol":"","pid":null,"toolsCut":null})";
  const std::string file =
      R"("projectFile":{"present":true,"error":null,"invalid":[{"name":"bad name","error":"invalid_name"}]})";
  EXPECT_TRUE(line.starts_with(R"({"id":1000000,"kind":"reply","ok":true,"value":{"servers":[)" + off + ",")) << line;
  EXPECT_TRUE(line.ends_with("," + project_server + "]," + file + R"(,"storeError":null,"storeKeptAside":null}})"))
      << line;

  // The connected server: every record in its order.
  const ordered_json live = ordered_json::parse(line)["value"]["servers"][1];
  EXPECT_EQ(member_names(live),
            (std::vector<std::string>{"key", "scope", "name", "transport", "enabled", "status", "error", "review",
                                      "defHash", "previous", "tools", "toolsRev", "toolCounts", "removedTools",
                                      "removedCount", "secrets", "timeoutSecs", "protocol", "pid", "toolsCut"}));
  EXPECT_EQ(member_names(live["transport"]), (std::vector<std::string>{"kind", "command", "args", "envKeys", "cwd"}));
  ASSERT_FALSE(live["tools"].empty());
  for (const auto& tool : live["tools"]) {
    EXPECT_EQ(member_names(tool), (std::vector<std::string>{"name", "description", "inputSchema", "schemaReplaced",
                                                            "enabled", "state", "hash"}));
  }

  // The hash of a tool as mcp.json keeps it: over the schema's text in byte
  // order, the same value as ever.
  const std::string stored = read_file(d.data_dir() / "mcp.json");
  EXPECT_TRUE(stored.starts_with(R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[{"disabledTools":[],)"))
      << stored;
  EXPECT_EQ(json::parse(stored)["toolSnapshots"]["u:live"]["echo"], "6b6daa1fbd1f6dfda1fcd4cd");
  EXPECT_EQ(live["tools"][0]["name"], "echo");
  EXPECT_EQ(live["tools"][0]["hash"], "6b6daa1fbd1f6dfda1fcd4cd");

  // McpTicket: ticket, auto, server, scope, tool.
  const std::string ticket =
      d.process().call_text("mcp_prepare", {{"project", key}, {"server", "u:live"}, {"tool", "echo"}, {"args", "{}"}});
  EXPECT_TRUE(std::regex_match(ticket, std::regex(R"(\{"id":1000001,"kind":"reply","ok":true,"value":)"
                                                  R"(\{"ticket":"[0-9a-f-]{36}","auto":false,"server":"live",)"
                                                  R"("scope":"user","tool":"echo"\}\})")))
      << ticket;

  // A poll without lists: the same record but for its tools; one server's list: key, rev, tools.
  const ordered_json lean = ordered_json::parse(
      d.process().call_text("mcp_overview", {{"project", key}, {"toolLists", false}}))["value"]["servers"][1];
  auto without_tools = member_names(live);
  std::erase(without_tools, "tools");
  EXPECT_EQ(member_names(lean), without_tools);
  const ordered_json list =
      ordered_json::parse(d.process().call_text("mcp_tools", {{"project", key}, {"key", "u:live"}}))["value"];
  EXPECT_EQ(member_names(list), (std::vector<std::string>{"key", "toolsRev", "tools"}));
  EXPECT_EQ(list["tools"], live["tools"]);
}

// A server that lists as much as the caps per tool allow (500 tools of
// 4,000 characters and 64,624-byte schemas, 34 MB on five pages) holds 2 MiB
// of them at most, and the overview answers its list in a few MB, then, to a
// page that holds it, without it.
TEST(McpCommands, OneLargeServerAnswersItsOverviewSmall) {
  const json generate = {{"count", 500}, {"description_chars", 4'000}, {"schema_bytes", 64'624}, {"per_page", 100}};
  json servers = json::array();
  servers.push_back(fake_user_server("huge", {{"tools_generate", generate}}));
  servers.push_back(fake_user_server("small"));
  McpDriver d(dump_json({{"servers", servers}}));
  // Making and listing 34 MB takes a while on a loaded machine: asked again while it connects.
  const json ensured = d.ensure();
  ASSERT_EQ(ensured["servers"][0]["status"], "connected") << ensured["servers"][0].dump().substr(0, 500);
  EXPECT_TRUE(d.log_has("u:huge",
                        "the tools' descriptions and schemas passed 2097152 bytes: 499 schema(s) "
                        "replaced, 0 description(s) cut"));

  // How long the answer takes is a figure of bench/mcp_large_bench.mjs.
  const std::string line = d.process().call_text("mcp_overview", json::object());
  EXPECT_LT(line.size(), 8'000'000u);
  const json huge = json::parse(line)["value"]["servers"][0];
  ASSERT_EQ(huge["tools"].size(), 500u);
  std::size_t kept = 0;
  for (const auto& tool : huge["tools"]) {
    EXPECT_EQ(tool["description"].get<std::string>().size(), 4'000u);
    if (!tool["schemaReplaced"].get<bool>()) ++kept;
  }
  EXPECT_EQ(kept, 1u);

  // A page that holds both lists gets neither again; one it holds no longer
  // (the small server's tool switched off) comes whole.
  const json known = {{"u:huge", huge["toolsRev"]}, {"u:small", ensured["servers"][1]["toolsRev"]}};
  const std::string again = d.process().call_text("mcp_overview", {{"toolsKnown", known}});
  EXPECT_LT(again.size(), 2'000u) << again;
  EXPECT_EQ(json::parse(again)["value"]["servers"][0]["tools"], nullptr);
  EXPECT_EQ(json::parse(again)["value"]["servers"][0]["toolsRev"], huge["toolsRev"]);
  d.ok("mcp_set_tool_enabled", {{"key", "u:small"}, {"tool", "echo"}, {"enabled", false}});
  const json ensured_again = d.ok("mcp_ensure", {{"toolsKnown", known}});
  EXPECT_EQ(ensured_again["servers"][0]["tools"], nullptr);
  EXPECT_EQ(ensured_again["servers"][1]["tools"].size(), 4u);
  EXPECT_NE(ensured_again["servers"][1]["toolsRev"], known["u:small"]);
  EXPECT_EQ(d.err("mcp_overview", {{"toolsKnown", {{"u:huge", 1}}}}),
            "invalid args `toolsKnown` for command `mcp_overview`: invalid type: expected a string for u:huge");
}

// 500 tools of 4,000-character descriptions (2 MB listed), the first saying
// which `round` it is.
json round_tools(int round) {
  json tools = json::array();
  for (int n = 0; n < 500; ++n) {
    const std::string head = n == 0 ? "Round " + std::to_string(round) + ". " : "";
    tools.push_back({{"name", "c" + std::to_string(n)},
                     {"description", head + std::string(3'980, 'w')},
                     {"inputSchema", {{"type", "object"}}}});
  }
  return tools;
}

// The MCP screen's poll asks for no tool lists: each server's rev and counts
// alone, the same few bytes however large the lists are and however they
// change, while mcp_tools answers one server's list as it is now (without it
// to a page that holds it).
TEST(McpCommands, APollWithoutListsStaysSmallAndOneServersListComesOnItsOwn) {
  TempDir work;
  const fs::path file = work / "tools.json";
  const auto replace = [&](int round) {
    write_file(work / "tools.new", round_tools(round).dump());
    fs::rename(work / "tools.new", file);
  };
  replace(0);
  json servers = json::array();
  servers.push_back(fake_user_server("changing", {{"tools_file", file.string()}}));
  servers.push_back(fake_user_server("small"));
  McpDriver d(dump_json({{"servers", servers}}));
  ASSERT_EQ(d.ensure()["servers"][0]["status"], "connected");

  const auto poll = [&] {
    const std::string line = d.process().call_text("mcp_overview", {{"toolLists", false}});
    EXPECT_LT(line.size(), 2'500u) << line.substr(0, 500);
    return json::parse(line)["value"]["servers"][0];
  };
  const json first = poll();
  EXPECT_FALSE(first.contains("tools")) << first.dump().substr(0, 500);
  EXPECT_EQ(first["toolCounts"], json({{"listed", 500}, {"offered", 500}, {"awaiting", 0}}));
  const json list = d.ok("mcp_tools", {{"key", "u:changing"}});
  EXPECT_EQ(list["toolsRev"], first["toolsRev"]);
  ASSERT_EQ(list["tools"].size(), 500u);
  EXPECT_TRUE(list["tools"][0]["description"].get<std::string>().starts_with("Round 0. "));
  EXPECT_EQ(d.ok("mcp_tools", {{"key", "u:changing"}, {"toolsKnown", first["toolsRev"]}})["tools"], nullptr);

  // Each change moves the rev and the counts, never the poll's size.
  json seen = first;
  for (int round = 1; round <= 3; ++round) {
    replace(round);
    json now;
    ASSERT_TRUE(eventually([&] {
      now = poll();
      return now["toolsRev"] != seen["toolsRev"];
    }));
    EXPECT_EQ(now["toolCounts"], json({{"listed", 500}, {"offered", 499}, {"awaiting", 1}}));
    const json changed = d.ok("mcp_tools", {{"key", "u:changing"}, {"toolsKnown", seen["toolsRev"]}});
    ASSERT_EQ(changed["tools"].size(), 500u);
    EXPECT_EQ(changed["tools"][0]["state"], "changed");
    EXPECT_TRUE(changed["tools"][0]["description"].get<std::string>().starts_with("Round " + std::to_string(round)))
        << round;
    seen = now;
  }
  EXPECT_EQ(d.err("mcp_tools", {{"key", "u:none"}}), "not_found");
  EXPECT_TRUE(d.err("mcp_overview", {{"toolLists", "no"}}).get<std::string>().starts_with("invalid args `toolLists`"));
}

TEST(McpCommands, AProjectServerRunsOnlyApprovedForItsCurrentDefinition) {
  TempDir projects;
  const fs::path root = projects / "app";
  const json approved_def = {{"command", "python3"}, {"args", {fake_stdio}}};
  write_file(root / ".mcp.json", dump_json({{"mcpServers", {{"docs", approved_def}}}}));
  const std::string key = project_key(fs::canonical(root));
  const auto server =
      parse_project_file(dump_json({{"mcpServers", {{"docs", approved_def}}}})).definitions.servers.at(0);
  const json reviews = {
      {key, {{"docs", {{"hash", definition_hash(server)}, {"approved", true}, {"at", 1}, {"def", to_json(server)}}}}}};
  // The file is edited before the first ensure: the approval no longer holds.
  write_file(
      root / ".mcp.json",
      dump_json({{"mcpServers", {{"docs", {{"command", "python3"}, {"args", {fake_stdio, "--record", "/tmp/x"}}}}}}}));
  McpDriver d(dump_json({{"reviews", reviews}}));
  d.open_project(root);
  const std::string skey = "p:" + key + ":docs";
  json overview = d.ensure({{"project", key}});
  EXPECT_EQ(overview["servers"][0]["review"], "changed");
  EXPECT_EQ(overview["servers"][0]["status"], "stopped");
  EXPECT_EQ(d.ok("mcp_log", {{"key", skey}}), "");
  d.ok("mcp_restart", {{"key", skey}});  // not wanted: nothing happens
  EXPECT_EQ(d.ok("mcp_log", {{"key", skey}}), "");

  // Back to the approved definition: it starts, and mcp_restart with no
  // project uses the one of the last ensure.
  write_file(root / ".mcp.json", dump_json({{"mcpServers", {{"docs", approved_def}}}}));
  overview = d.ensure({{"project", key}});
  EXPECT_EQ(overview["servers"][0]["status"], "connected");
  const auto pid = overview["servers"][0]["pid"];
  d.ok("mcp_restart", {{"key", skey}, {"project", nullptr}});
  const json restarted = d.server_when(
      skey, [&](const json& s) { return s["status"] == "connected" && s["pid"] != pid; }, key);
  EXPECT_TRUE(d.log_has(skey, "stopped"));

  // mcp_stop: stopped with no pid until the next ensure starts it again.
  d.ok("mcp_stop", {{"key", skey}});
  overview = d.ok("mcp_overview", {{"project", key}});
  EXPECT_EQ(overview["servers"][0]["status"], "stopped");
  EXPECT_EQ(overview["servers"][0]["pid"], nullptr);
  EXPECT_EQ(d.ensure({{"project", key}})["servers"][0]["status"], "connected");
  d.ok("mcp_stop", {{"key", "u:nothing"}});
  EXPECT_EQ(d.ok("mcp_log", {{"key", "u:nothing"}}), "");
}

TEST(McpCommands, AnExitingServerIsRestartedUpToTheLimitAndAnExpiredHttpSessionReconnects) {
  FakeService http(FakeService::Fixture{"fake_mcp_http.py", ""});
  // Once connected, the server announces a changed tool list (inside the
  // first listing's event stream); the listing that follows gets 404.
  const json changed = {{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}};
  const json listed = {{"jsonrpc", "2.0"}, {"id", "{{id}}"}, {"result", {{"tools", json::array()}}}};
  http.script(
      json::array({{{"rpc", "tools/list"},
                    {"parts", {{{"event", "message"}, {"data", changed}}, {{"event", "message"}, {"data", listed}}}}},
                   {{"rpc", "tools/list"}, {"status", 404}, {"body", "gone"}}}));
  // Answers every tool listing, then exits with code 1.
  const std::string listed_line = R"({"jsonrpc":"2.0","id":{id},"result":{"tools":[]}})"
                                  "\n";
  const json exits = {{"rules",
                       {{{"method", "tools/list"},
                         {"times", 100},
                         {"actions", {{{"out", listed_line}}, {{"sleep_ms", 200}}, {{"exit", 1}}}}}}}};
  json servers = json::array();
  servers.push_back(fake_user_server("exits", exits));
  servers.push_back({{"name", "web"}, {"transport", {{"kind", "http"}, {"url", http.origin() + "/mcp"}}}});
  McpDriver d(dump_json({{"servers", servers}}));
  d.ok("mcp_ensure", {{"waitMs", 15'000}});

  // The changed list is listed again (no sooner than the relisting bound),
  // gets 404, and a new session connects.
  const auto sessions_seen = [&] {
    std::set<std::string> sessions;
    for (const auto& r : http.requests()) {
      if (r["headers"].contains("mcp-session-id")) sessions.insert(r["headers"]["mcp-session-id"]);
    }
    return sessions;
  };
  d.server_when("u:web", [&](const json& s) { return s["status"] == "connected" && sessions_seen().size() >= 2; });
  const json web_log = d.log_lines("u:web");
  EXPECT_NE(std::find(web_log.begin(), web_log.end(), "server_exited: the HTTP session expired"), web_log.end())
      << web_log.dump();
  EXPECT_NE(std::find(web_log.begin(), web_log.end(), "restarting in 1 s"), web_log.end());
  EXPECT_EQ(sessions_seen(), (std::set<std::string>{"session-1", "session-2"}));

  // Restarts after 1, 2 and 4 s; the fourth exit within a minute is the limit.
  const json held = d.server_when("u:exits", [](const json& s) {
    return s["error"].is_string() && s["error"].get<std::string>().starts_with("restart_limit");
  });
  EXPECT_EQ(held["error"], "restart_limit: server_exited: the server stopped (exit code 1)");
  json restarts = json::array();
  for (const auto& line : d.log_lines("u:exits")) {
    const std::string text = line;
    if (text.starts_with("server_exited") || text.starts_with("restarting")) restarts.push_back(text);
  }
  const std::string exited = "server_exited: the server stopped (exit code 1)";
  EXPECT_EQ(restarts,
            json({exited, "restarting in 1 s", exited, "restarting in 2 s", exited, "restarting in 4 s", exited}));
  // An ensure leaves it there; a restart starts it again.
  auto started = [&] {
    int n = 0;
    for (const auto& line : d.log_lines("u:exits")) n += line.get<std::string>().starts_with("started ") ? 1 : 0;
    return n;
  };
  EXPECT_EQ(d.ok("mcp_ensure", json::object())["servers"][0]["status"], "error");
  EXPECT_EQ(started(), 4);
  d.ok("mcp_restart", {{"key", "u:exits"}});
  d.server_when("u:exits", [&](const json&) { return started() == 5; });
}

TEST(McpCommands, TheLogAnswersAtOnceWhileServersThatIgnoreEndOfInputStop) {
  TempDir ends;
  json servers = json::array();
  for (int i = 0; i < 5; ++i) {
    const auto at_eof = json::array({{{"write_time", (ends / ("eof" + std::to_string(i))).string()}}});
    servers.push_back(fake_user_server("stubborn" + std::to_string(i), {{"ignore_eof", true}, {"at_eof", at_eof}}));
  }
  McpDriver d(dump_json({{"servers", servers}}));
  const json overview = d.ensure();
  std::vector<int> pids;
  for (const auto& s : overview["servers"]) {
    ASSERT_EQ(s["status"], "connected") << s.dump();
    pids.push_back(s["pid"]);
  }
  ASSERT_EQ(pids.size(), 5u);
  // The stop waits for the server to give up; the log does not wait for it.
  const auto stop = d.send("mcp_stop", {{"key", "u:stubborn0"}});
  const auto log = d.send("mcp_log", {{"key", "u:stubborn0"}});
  std::vector<json> before;
  auto stopped = d.process().read_reply(stop, &before, seconds(30));
  ASSERT_TRUE(stopped);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["id"], log);
  EXPECT_TRUE(wait_group_gone(pids[0], seconds(30)));

  // Exit stops all five side by side.
  const json again = d.ensure();
  for (const auto& s : again["servers"]) {
    ASSERT_EQ(s["status"], "connected") << s.dump();
    pids.push_back(s["pid"]);
  }
  for (int i = 0; i < 5; ++i) std::filesystem::remove(ends / ("eof" + std::to_string(i)));
  d.process().signal(SIGTERM);
  ASSERT_EQ(d.process().wait_exit(seconds(60)), 0);
  for (int pid : pids) EXPECT_TRUE(live_group_members(pid).empty()) << pid;
  // Side by side, every server's input ended before any was given up on;
  // one after another, each would have seen its end only once the one
  // before had used its whole grace of 1.5 s.
  std::vector<long long> eof_at;
  for (int i = 0; i < 5; ++i) {
    const std::string at = read_file(ends / ("eof" + std::to_string(i)));
    ASSERT_FALSE(at.empty()) << "server " << i << " never saw the end of its input";
    eof_at.push_back(std::stoll(at));
  }
  const auto [first, last] = std::ranges::minmax(eof_at);
  EXPECT_LT(nanoseconds(last - first), stdio_close_grace) << "the servers were stopped one after another";
}

}  // namespace
}  // namespace vexlo::test
