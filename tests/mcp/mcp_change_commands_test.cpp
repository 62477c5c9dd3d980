// The user's changes through vexlo-driver: user servers and their secrets,
// the switches, project reviews, accepting changed tools, the allow list, and
// what an unwritable data folder leaves behind.
#include <gtest/gtest.h>

#include "support/frozen.h"
#include "support/mcp_driver.h"
#include "support/processes.h"
#include "support/test_env.h"
#include "workspace/app_state.h"

namespace vexlo::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

// The exact refusal text expected whenever a command names a project that is not open in this
// session; the refusal tables below compare it verbatim.
const std::string not_open = "Bu oturumun proje klasörü açık değil.";

// An empty description is replaced by "Does <name>.", so two calls that differ only in the
// description argument give tools whose hashes differ, as the accepting test needs for echo.
json tool_named(const std::string& name, const std::string& description = "") {
  return {{"name", name},
          {"description", description.empty() ? "Does " + name + "." : description},
          {"inputSchema", {{"type", "object"}}}};
}

// merge_patch follows JSON Merge Patch: nested objects merge member by member, so
// {"transport":{"command":...}} swaps only the command and keeps kind; arrays and scalars replace
// wholesale.
json stdio_server(const std::string& name, const json& extra = json::object()) {
  json server = {{"name", name}, {"transport", {{"kind", "stdio"}, {"command", "python3"}}}};
  server.merge_patch(extra);
  return server;
}

json http_server(const std::string& name, const json& extra = json::object()) {
  json server = {{"name", name}, {"transport", {{"kind", "http"}, {"url", "https://mcp.example.com/"}}}};
  server.merge_patch(extra);
  return server;
}

// Reads mcp.json afresh from the driver's data folder on every call; json::parse throws if the
// text is not JSON.
json stored_doc(McpDriver& d) { return json::parse(read_file(d.data_dir() / "mcp.json")); }

// The tools of an overview's server as the page sends them back: name → hash.
json shown_tools(const json& server) {
  // Keyed by tool name, so a repeated name would keep only its last hash.
  json tools = json::object();
  for (const auto& t : server["tools"]) tools[t["name"].get<std::string>()] = t["hash"];
  return tools;
}

// Every case goes through mcp_user_save with the same driver, so saved servers accumulate and the
// final stored list shows exactly which cases were kept.
TEST(McpChangeCommands, AUserServerIsCheckedBeforeAnythingIsSaved) {
  McpDriver d;
  // 65 keys K0..K64: one more than the 64 that s3 shows is still accepted, so this list draws
  // invalid_keys.
  std::vector<std::string> many(65);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = "K" + std::to_string(i);
  // Drops the last of the 65 keys, leaving K0..K63, the largest list that saves.
  const std::vector<std::string> sixty_four(many.begin(), many.end() - 1);
  // 501 entries draws invalid_tools; s4 with 500 entries is saved.
  const json five_hundred_one = json(std::vector<std::string>(501, "t"));
  const struct {
    json server;
    json secrets;
    std::string error;  // empty: saved
  } cases[] = {
      {stdio_server(""), {}, "invalid_name"},
      {stdio_server("-x"), {}, "invalid_name"},
      {stdio_server("a", {{"timeoutSecs", 4}}), {}, "invalid_timeout"},
      {stdio_server("a", {{"timeoutSecs", 601}}), {}, "invalid_timeout"},
      {stdio_server("a", {{"disabledTools", five_hundred_one}}), {}, "invalid_tools"},
      {http_server("a", {{"transport", {{"url", "http://mcp.example.com/"}}}}), {}, "insecure_url"},
      {http_server("a", {{"transport", {{"url", "https://u:p@mcp.example.com/"}}}}),
       {},
       "invalid_url: credentials in the URL; use a header instead"},
      {stdio_server("a", {{"transport", {{"command", " \t"}}}}), {}, "invalid_command"},
      {stdio_server("a", {{"transport", {{"command", "bin/tool"}}}}), {}, "relative_command"},
      {stdio_server("a", {{"transport", {{"command", "C:\\tools\\x.exe"}}}}), {}, "relative_command"},
      {stdio_server("a", {{"transport", {{"args", {"a\nb"}}}}}), {}, "invalid_args"},
      {stdio_server("a", {{"transport", {{"envKeys", many}}}}), {}, "invalid_keys"},
      {stdio_server("a", {{"transport", {{"envKeys", {"1A"}}}}}), {}, "invalid_key: 1A"},
      {http_server("a", {{"transport", {{"headerKeys", {"X-Key", "cOOKIE"}}}}}), {}, "invalid_key: cOOKIE"},
      {stdio_server("a", {{"transport", {{"envKeys", {"Key", "KEY"}}}}}), {}, "duplicate_key: KEY"},
      {stdio_server("a", {{"transport", {{"envKeys", {"KEY"}}}}}), {{"key", "v"}}, "invalid_key: key"},
      {http_server("a", {{"transport", {{"headerKeys", {"X-Key"}}}}}), {{"X-Key", "a\nb"}}, "invalid_secret"},
      {stdio_server("s1", {{"transport", {{"envKeys", {"KEY"}}}}}), {{"KEY", "a\nb"}}, ""},
      {stdio_server("s2", {{"timeoutSecs", 5}, {"transport", {{"command", "/usr/bin/python3"}}}}), {}, ""},
      {stdio_server("s3", {{"timeoutSecs", 600}, {"transport", {{"envKeys", sixty_four}}}}), {}, ""},
      {http_server("s4", {{"disabledTools", json(std::vector<std::string>(500, "t"))}}), {}, ""},
  };
  // The table runs in order, so all refusals are sent before s1, the first case that saves.
  for (const auto& c : cases) {
    // The refusals come first and save nothing.
    if (c.error.empty()) {
      // Before s1 no mcp.json may exist yet, which proves every refusal wrote nothing; before
      // s2..s4 it must exist because s1 was saved.
      EXPECT_EQ(fs::exists(d.data_dir() / "mcp.json"), c.server["name"] != "s1");
    }
    // A table entry written as {} is a null json, and the command wants an object for secrets.
    const json secrets = c.secrets.is_null() ? json::object() : c.secrets;
    // A null editing means a new server; reply() returns the raw reply, whose value carries the
    // refusal text.
    const auto r = d.reply(d.send("mcp_user_save", {{"server", c.server}, {"secrets", secrets}, {"editing", nullptr}}));
    if (c.error.empty()) {
      EXPECT_EQ(r["ok"], true) << c.server.dump() << r.dump();
    } else {
      EXPECT_EQ(r["value"], c.error) << c.server.dump();
    }
  }
  // The stored servers keep the order they were saved in: s1, s2, s3, s4.
  std::vector<std::string> names;
  const json saved = stored_doc(d);
  for (const auto& s : saved["servers"]) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
  // s1 was sent without timeoutSecs and is stored with 120; s2's 5 and s3's 600 show the accepted
  // range ends.
  EXPECT_EQ(stored_doc(d)["servers"][0]["timeoutSecs"], 120);

  // Arguments of the wrong shape are the shell's refusals.
  const std::string no_transport = d.err("mcp_user_save", {{"server", {{"name", "x"}}}, {"secrets", json::object()}});
  // With no transport the argument parser refuses before the command runs, so the text is the
  // shell's, not a code like invalid_name.
  EXPECT_TRUE(no_transport.starts_with("invalid args `server` for command `mcp_user_save`")) << no_transport;
  // A secret value must be a string; the number 1 fails argument parsing.
  const std::string bad_secret = d.err("mcp_user_save", {{"server", stdio_server("x")}, {"secrets", {{"A", 1}}}});
  EXPECT_TRUE(bad_secret.starts_with("invalid args `secrets` for command `mcp_user_save`")) << bad_secret;
}

// One driver carries every step, so each edit is checked against what the previous one left
// behind.
TEST(McpChangeCommands, EditingKeepsPlaceSwitchesAndSecretsOfKeptKeysAndRemovingTakesEverything) {
  // Rules for u:a in two projects, one for u:b, and an already empty list in pc, so removal can be
  // seen to drop emptied lists too.
  const json rules = {{"pa", {{{"server", "u:a"}, {"tool", "t"}}, {{"server", "u:b"}, {"tool", "t"}}}},
                      {"pb", {{{"server", "u:a"}, {"tool", "t"}}}},
                      {"pc", json::array()}};
  // The driver starts from a prewritten mcp.json holding these rules and a tool snapshot for u:a.
  McpDriver d(dump_json({{"allow", rules}, {"toolSnapshots", {{"u:a", {{"t", "h"}}}}}}));
  auto secrets_of = [&](const std::string& key) { return d.server(key)["secrets"]; };
  d.save_server(stdio_server("a", {{"transport", {{"envKeys", {"A", "B"}}}}}), {{"A", "1"}, {"B", "2"}});
  d.save_server(http_server("b"));
  // Switching off tool x before the edit lets the test check that edits keep switches.
  d.ok("mcp_set_tool_enabled", {{"key", "u:a"}, {"tool", "x"}, {"enabled", false}});

  // Into an http server with the header A: B's secret goes, A's stays.
  d.save_server(http_server("a", {{"disabledTools", {"other"}}, {"transport", {{"headerKeys", {"A"}}}}}), {}, "a");
  json doc = stored_doc(d);
  EXPECT_EQ(doc["servers"][0]["name"], "a");
  EXPECT_EQ(doc["servers"][0]["disabledTools"], json({"x"}));
  EXPECT_EQ(doc["toolSnapshots"]["u:a"], json({{"t", "h"}}));
  EXPECT_EQ(secrets_of("u:a"), json::parse(R"([{"fromFile":false,"key":"A","set":true}])"));
  // B is declared again, but its secret went when B left the keys, so it shows as not set.
  d.save_server(stdio_server("a", {{"transport", {{"envKeys", {"A", "B"}}}}}), {}, "a");
  EXPECT_EQ(secrets_of("u:a"), json::parse(R"([{"fromFile":false,"key":"A","set":true},
                                               {"fromFile":false,"key":"B","set":false}])"));
  // An empty value for A clears its stored secret.
  d.save_server(stdio_server("a", {{"transport", {{"envKeys", {"A", "B"}}}}}), {{"A", ""}}, "a");
  EXPECT_EQ(secrets_of("u:a")[0]["set"], false);

  // Refusals: editing under another name is a rename; "A" does not match the existing "a"; and a
  // new "B" collides with "b", so duplicate names ignore case.
  const struct {
    json server;
    json editing;
    std::string error;
  } refused[] = {
      {stdio_server("b"), "a", "rename_unsupported"},
      {stdio_server("c"), "a", "rename_unsupported"},
      {stdio_server("A"), "A", "not_found"},
      {stdio_server("B"), nullptr, "duplicate_name"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(d.err("mcp_user_save", {{"server", r.server}, {"secrets", json::object()}, {"editing", r.editing}}),
              r.error);
  }
  // a and b plus n2..n31 make 32 servers, so n32, the 33rd, draws too_many_servers.
  for (int i = 2; i < 32; ++i) d.save_server(http_server("n" + std::to_string(i)));
  EXPECT_EQ(d.err("mcp_user_save", {{"server", http_server("n32")}, {"secrets", json::object()}}), "too_many_servers");
  // Editing an existing server still works at the limit.
  d.save_server(http_server("b", {{"timeoutSecs", 30}}), {}, "b");

  // Removal takes the server's rules in every project, and empty lists with them.
  d.ok("mcp_user_remove", {{"name", "a"}});
  doc = stored_doc(d);
  // pa keeps only the u:b rule, pb lost its only rule and is gone, and pc, already empty, is gone
  // as well.
  EXPECT_EQ(doc["allow"], json::parse(R"({"pa":[{"server":"u:b","tool":"t"}]})"));
  EXPECT_FALSE(doc["toolSnapshots"].contains("u:a"));
  EXPECT_EQ(doc["servers"][0]["name"], "b");
  // A second removal of the same name finds nothing.
  EXPECT_EQ(d.err("mcp_user_remove", {{"name", "a"}}), "not_found");
}

// The refusal table runs against both switch commands, which must answer identically.
TEST(McpChangeCommands, SwitchesOfServersAndTools) {
  TempDir work;
  McpDriver d;
  const std::string project = d.open_project(work.path());
  d.save_server(fake_user_server("a"));
  // Cases: a user key that doesn't exist; a project key with no project given; another project's
  // key; a key without a scope prefix; and a project that isn't open.
  const struct {
    json args;
    std::string error;
  } refused[] = {
      {{{"key", "u:none"}, {"enabled", false}}, "not_found"},
      {{{"key", "p:" + project + ":x"}, {"enabled", false}}, "no_project"},
      {{{"project", project}, {"key", "p:p0000000000000001:x"}, {"enabled", false}}, "not_found"},
      {{{"project", project}, {"key", "x"}, {"enabled", false}}, "not_found"},
      {{{"project", "p0000000000000001"}, {"key", "u:a"}, {"enabled", false}}, not_open},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(d.err("mcp_set_enabled", r.args), r.error) << r.args.dump();
    json tool_args = r.args;
    // The same arguments plus a tool name must give the same error from the tool switch.
    tool_args["tool"] = "t";
    EXPECT_EQ(d.err("mcp_set_tool_enabled", tool_args), r.error) << r.args.dump();
  }
  // Names refused: empty, with a space, with a colon, and 129 characters. The key u:none doesn't
  // exist, yet the answer is invalid_tool, so the tool name is checked before the server is looked
  // up.
  for (const std::string& tool : std::vector<std::string>{"", "a b", "a:b", std::string(129, 'x')}) {
    EXPECT_EQ(d.err("mcp_set_tool_enabled", {{"key", "u:none"}, {"tool", tool}, {"enabled", false}}), "invalid_tool");
  }
  auto tool_switch = [&](const std::string& key, const std::string& tool, bool enabled) {
    d.ok("mcp_set_tool_enabled", {{"project", project}, {"key", key}, {"tool", tool}, {"enabled", enabled}});
  };
  // 128 characters and a slash are accepted; t1 is switched off twice.
  for (const std::string& tool : std::vector<std::string>{"t1", std::string(128, 'x'), "a/b", "t1"})
    tool_switch("u:a", tool, false);
  // Switching a/b back on drops it from the list; switching on "never", which was never off, is
  // accepted and changes nothing.
  tool_switch("u:a", "a/b", true);
  tool_switch("u:a", "never", true);
  // t1 appears once despite two switches, and a/b is gone.
  EXPECT_EQ(stored_doc(d)["servers"][0]["disabledTools"], json({std::string(128, 'x'), "t1"}));

  // A project server's first switch makes its preferences, declared or not.
  d.ok("mcp_set_enabled", {{"project", project}, {"key", "p:" + project + ":ghost"}, {"enabled", false}});
  // "other" is not declared in any project file, yet the switch still creates its preferences.
  tool_switch("p:" + project + ":other", "t", false);
  // A first switch fills in the other preference with its default: enabled true, no disabled
  // tools.
  EXPECT_EQ(stored_doc(d)["projectPrefs"][project], json::parse(R"({"ghost":{"disabledTools":[],"enabled":false},
                                                                   "other":{"disabledTools":["t"],"enabled":true}})"));

  // Off stops a running server at once; on leaves the start to the next ensure.
  const json running = d.ensure()["servers"][0];
  // ASSERT, because the pid is read on the next line to watch the process group go.
  ASSERT_EQ(running["status"], "connected");
  d.ok("mcp_set_enabled", {{"key", "u:a"}, {"enabled", false}});
  // Waits up to 30 s for the server's whole process group to disappear.
  EXPECT_TRUE(wait_group_gone(running["pid"].get<int>(), seconds(30)));
  d.ok("mcp_set_enabled", {{"key", "u:a"}, {"enabled", true}});
  // Switching on doesn't start the server; it stays stopped until the ensure below.
  EXPECT_EQ(d.server("u:a")["status"], "stopped");
  EXPECT_EQ(d.ensure()["servers"][0]["status"], "connected");
}

// One project has a .mcp.json declaring a literal env value, a placeholder, a header placeholder
// and an invalid name; the bare project has no file at all.
TEST(McpChangeCommands, SecretsOfUserAndProjectServers) {
  TempDir work;
  const fs::path root = work / "app";
  fs::create_directories(work / "bare");
  const json servers = {{"docs", {{"command", "python3"}, {"env", {{"LIT", "x"}, {"TOKEN", "${T}"}}}}},
                        {"web", {{"url", "https://mcp.example.com/"}, {"headers", {{"Authorization", "${T}"}}}}},
                        {"bad name", {{"command", "x"}}}};
  write_file(root / ".mcp.json", dump_json({{"mcpServers", servers}}));
  McpDriver d;
  const std::string project = d.open_project(root);
  const std::string bare = d.open_project(work / "bare");
  // A user server declaring the header key X-Key, used for the case and line-break checks.
  d.save_server(http_server("b", {{"transport", {{"headerKeys", {"X-Key"}}}}}));
  const std::string docs = "p:" + project + ":docs";
  auto secret = [&](const json& project_arg, const std::string& key, const std::string& name,
                    const std::string& value) {
    return d.reply(
        d.send("mcp_secret_set", {{"project", project_arg}, {"key", key}, {"name", name}, {"value", value}}));
  };
  // Refusal order: key case matters (x-key), a header value may not hold \r, a project key needs a
  // project, bare has no file, LIT is a literal rather than a placeholder, NONE is not declared,
  // an invalid entry is no server, and a header value may not hold \n.
  const struct {
    json project;
    std::string key, name, value, error;
  } refused[] = {
      {nullptr, "u:none", "A", "v", "not_found"},
      {nullptr, "u:b", "x-key", "v", "invalid_key: x-key"},
      {nullptr, "u:b", "X-Key", "a\rb", "invalid_secret"},
      {nullptr, docs, "TOKEN", "v", "no_project"},
      {project, "p:" + bare + ":docs", "TOKEN", "v", "not_found"},
      {bare, "p:" + bare + ":docs", "TOKEN", "v", "no_project_file"},
      {project, docs, "LIT", "v", "invalid_key: LIT"},
      {project, docs, "NONE", "v", "invalid_key: NONE"},
      {project, "p:" + project + ":bad name", "TOKEN", "v", "not_found"},
      {project, "p:" + project + ":web", "Authorization", "a\nb", "invalid_secret"},
      {"p0000000000000001", "u:b", "X-Key", "v", not_open},
  };
  for (const auto& r : refused) EXPECT_EQ(secret(r.project, r.key, r.name, r.value)["value"], r.error) << r.key;

  // A project server needs no review to hold a secret; an env value may span lines.
  EXPECT_EQ(secret(project, docs, "TOKEN", "a\nb")["ok"], true);
  EXPECT_EQ(secret(nullptr, "u:b", "X-Key", "v")["ok"], true);
  // LIT comes from the file and counts as set; TOKEN is the stored secret.
  EXPECT_EQ(d.server(docs, project)["secrets"], json::parse(R"([{"fromFile":true,"key":"LIT","set":true},
                                                              {"fromFile":false,"key":"TOKEN","set":true}])"));
  EXPECT_EQ(secret(project, docs, "TOKEN", "")["ok"], true);
  // Clearing a secret that is already gone still answers ok.
  EXPECT_EQ(secret(project, docs, "TOKEN", "")["ok"], true);  // nothing stored: still fine
  EXPECT_EQ(d.server(docs, project)["secrets"][1]["set"], false);
  // Clearing the project secret leaves the user server's X-Key untouched.
  EXPECT_EQ(d.server("u:b")["secrets"][0]["set"], true);
}

// Reviews are tied to a definition hash; an approval given to a hash the file no longer has is
// refused.
TEST(McpChangeCommands, AReviewHoldsOnlyForTheDefinitionShown) {
  TempDir work;
  const fs::path root = work / "app";
  fs::create_directories(work / "bare");
  const json docs = {{"command", "python3"}, {"args", {fake_stdio_path()}}, {"env", {{"MODE", "fast"}}}};
  write_file(root / ".mcp.json", dump_json({{"mcpServers", {{"docs", docs}, {"bad name", docs}}}}));
  // The key is worked out from the canonical path before opening, and the open must give the same
  // key.
  const std::string project = project_key(fs::canonical(root));
  const std::string other = "p0000000000000001";
  const std::string key = "p:" + project + ":docs";
  // Rules use the short p:docs form: this project has one for docs and one for u:x, and the other
  // project has one for docs.
  const json rules = {{project, {{{"server", "p:docs"}, {"tool", "echo"}}, {{"server", "u:x"}, {"tool", "t"}}}},
                      {other, {{{"server", "p:docs"}, {"tool", "echo"}}}}};
  McpDriver d(dump_json({{"allow", rules}, {"toolSnapshots", {{key, {{"echo", "0"}}}}}}));
  ASSERT_EQ(d.open_project(root), project);
  const std::string bare = d.open_project(work / "bare");
  json server = d.server(key, project);
  // No review is stored for docs, so it needs one.
  EXPECT_EQ(server["review"], "needs_review");
  EXPECT_EQ(server["transport"]["env"], json::parse(R"({"MODE":{"kind":"literal","value":"fast"}})"));
  const std::string shown = server["defHash"];

  // The file changes after the overview: the decision is refused, mcp.json untouched.
  json edited = docs;
  // A new env member changes the definition and therefore its hash.
  edited["env"]["NODE_OPTIONS"] = "--require /tmp/x.js";
  write_file(root / ".mcp.json", dump_json({{"mcpServers", {{"docs", edited}, {"bad name", docs}}}}));
  const std::string before = read_file(d.data_dir() / "mcp.json");
  auto review = [&](const std::string& p, const std::string& name, const std::string& hash, bool approve) {
    return d.reply(
        d.send("mcp_project_review", {{"project", p}, {"name", name}, {"hash", hash}, {"approve", approve}}));
  };
  // The decision carries the hash the user saw; the file now hashes differently, so it is refused.
  EXPECT_EQ(review(project, "docs", shown, true)["value"], "definition_changed");
  // Byte-for-byte the same file: the refused decision wrote nothing.
  EXPECT_EQ(read_file(d.data_dir() / "mcp.json"), before);
  server = d.server(key, project);
  // The overview already shows the edited definition and its new hash.
  EXPECT_EQ(server["transport"]["env"]["NODE_OPTIONS"], json({{"kind", "literal"}, {"value", "--require /tmp/x.js"}}));
  EXPECT_NE(server["defHash"], shown);

  // These refusals come back for the stale hash too, so they are checked before the hash is
  // compared; an invalid entry such as "bad name" counts as no server.
  const struct {
    std::string project, name, error;
  } refused[] = {
      {project, "nope", "not_found"},
      {project, "bad name", "not_found"},
      {bare, "docs", "no_project_file"},
      {other, "docs", not_open},
  };
  for (const auto& r : refused) EXPECT_EQ(review(r.project, r.name, shown, true)["value"], r.error) << r.name;

  // Approving what is shown drops the old snapshot and this project's rules of the server.
  ASSERT_EQ(review(project, "docs", server["defHash"], true)["ok"], true);
  json doc = stored_doc(d);
  EXPECT_FALSE(doc["toolSnapshots"].contains(key));
  // Only this project's p:docs rule goes; u:x stays, and the other project keeps its own rule.
  EXPECT_EQ(doc["allow"][project], json::parse(R"([{"server":"u:x","tool":"t"}])"));
  EXPECT_EQ(doc["allow"][other].size(), 1u);
  EXPECT_EQ(doc["reviews"][project]["docs"]["approved"], true);
  // An approved definition starts on ensure.
  const json running = d.ensure({{"project", project}})["servers"][0];
  ASSERT_EQ(running["status"], "connected") << running.dump();

  // Declining the same definition keeps the new snapshot and stops the server.
  ASSERT_EQ(review(project, "docs", server["defHash"], false)["ok"], true);
  EXPECT_TRUE(wait_group_gone(running["pid"].get<int>(), seconds(30)));
  EXPECT_EQ(d.server(key, project)["review"], "declined");
  // The snapshot taken when the approved server connected is kept after the decline.
  EXPECT_TRUE(stored_doc(d)["toolSnapshots"].contains(key));

  // An unparsable file is reported as invalid_json, whatever hash is sent.
  write_file(root / ".mcp.json", "{");
  EXPECT_TRUE(review(project, "docs", shown, true)["value"].get<std::string>().starts_with("invalid_json: "));
}

// The accept carries the name-to-hash list the user saw; if the server's list has moved on since,
// nothing is accepted.
TEST(McpChangeCommands, AcceptingChangedToolsTakesOnlyTheListTheUserSaw) {
  const auto listing = [](const json& tools) {
    return R"({"jsonrpc":"2.0","id":{id},"result":)" + dump_json({{"tools", tools}}) + "}\n";
  };
  // Three listings: second changes echo's description and adds "added"; third changes echo again.
  const json first = {tool_named("echo"), tool_named("slow"), tool_named("change")};
  const json second = {tool_named("echo", "Now does something else."), tool_named("slow"), tool_named("change"),
                       tool_named("added")};
  const json third = {tool_named("echo", "Changed again."), tool_named("slow"), tool_named("change"),
                      tool_named("added")};
  const json announce = {{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}};
  // The script answers the first two listings with first and second, then falls back to third;
  // each call to "change" announces a changed list before answering.
  const json script = {{"tools", third},
                       {"rules",
                        {{{"method", "tools/list"}, {"actions", {{{"out", listing(first)}}}}},
                         {{"method", "tools/list"}, {"actions", {{{"out", listing(second)}}}}},
                         {{"method", "tools/call"},
                          {"tool", "change"},
                          {"times", 10},
                          {"actions",
                           {{{"send", announce}},
                            {{"out", R"({"jsonrpc":"2.0","id":{id},"result":{"content":[]}})"
                                     "\n"}}}}}}}};
  TempDir work;
  fs::create_directories(work / "one");
  fs::create_directories(work / "two");
  McpDriver d;
  const std::string one = d.open_project(work / "one");
  const std::string two = d.open_project(work / "two");
  d.save_server(fake_user_server("t", script));
  ASSERT_EQ(d.ensure({{"project", one}})["servers"][0]["status"], "connected");
  // Calling echo with "always" in both projects leaves an allow rule in each; slow adds a third in
  // project one.
  for (const auto& project : {one, two}) EXPECT_EQ(d.call(project, "u:t", "echo", "{}", "always")["ok"], true);
  EXPECT_EQ(d.call(one, "u:t", "slow", R"({"ms":0})", "always")["ok"], true);
  // The snapshot as it stood before any change, compared after the refused accept.
  const json snapshot = stored_doc(d)["toolSnapshots"]["u:t"];

  auto states = [](const json& server) {
    std::string out;
    for (const auto& t : server["tools"])
      out += t["name"].get<std::string>() + "=" + t["state"].get<std::string>() + " ";
    return out;
  };
  // The change call's announcement makes the driver list again and get second.
  EXPECT_EQ(d.call(one, "u:t", "change")["ok"], true);
  const json seen = d.server_when("u:t", [](const json& s) { return s["tools"].size() == 4; });
  // echo's description changed, so it is "changed"; "added" is new; the rest match the snapshot.
  EXPECT_EQ(states(seen), "echo=changed slow=ok change=ok added=new ");
  // A changed tool cannot be prepared until it is accepted.
  EXPECT_EQ(d.err("mcp_prepare", {{"project", one}, {"server", "u:t"}, {"tool", "echo"}, {"args", ""}}),
            "tool_changed");

  // The list moves on after the user looked: their acceptance changes nothing.
  EXPECT_EQ(d.call(one, "u:t", "change")["ok"], true);
  // Waits until the third listing has changed echo's hash past what the user saw.
  d.server_when("u:t", [&](const json& s) { return s["tools"][0]["hash"] != seen["tools"][0]["hash"]; });
  // The stale list no longer matches, so the accept is refused.
  EXPECT_EQ(d.err("mcp_tools_accept", {{"project", one}, {"key", "u:t"}, {"tools", shown_tools(seen)}}),
            "tools_changed");
  // Neither the snapshot nor the three allow rules moved.
  EXPECT_EQ(stored_doc(d)["toolSnapshots"]["u:t"], snapshot);
  EXPECT_EQ(d.ok("mcp_allow_list").size(), 3u);
  const json now = d.server("u:t");
  // The states read the same even though echo's hash differs from seen.
  EXPECT_EQ(states(now), "echo=changed slow=ok change=ok added=new ");

  // Accepting what is shown: every tool ok, the changed tool's rules gone in every project.
  d.ok("mcp_tools_accept", {{"project", one}, {"key", "u:t"}, {"tools", shown_tools(now)}});
  EXPECT_EQ(states(d.server("u:t")), "echo=ok slow=ok change=ok added=ok ");
  // Both echo rules went, one per project; the slow rule stays.
  EXPECT_EQ(d.ok("mcp_allow_list"), json::parse(R"([{"project":")" + one + R"(","server":"u:t","tool":"slow"}])"));
  // After accepting, echo answers again.
  EXPECT_EQ(d.call(one, "u:t", "echo", R"({"message":"again"})")["value"]["text"], "Echo: again");
  // A server that is not running can't have tools accepted.
  EXPECT_EQ(d.err("mcp_tools_accept", {{"key", "u:none"}, {"tools", json::object()}}), "not_connected");
}

// The folder is made unwritable only after the setup writes, so every later change meets a failing
// write.
TEST(McpChangeCommands, WithTheDataFolderUnwritableEveryChangeFailsAndNothingChanges) {
  TempDir work;
  const fs::path root = work / "app";
  const fs::path record = work / "a.log";
  write_file(root / ".mcp.json",
             dump_json({{"mcpServers", {{"docs", {{"command", "python3"}, {"args", {fake_stdio_path()}}}}}}}));
  McpDriver d;
  const std::string project = d.open_project(root);
  json a = fake_user_server("a");
  // The fake writes each call it receives to record, which shows afterwards whether "about" ever
  // ran.
  a["transport"]["args"].push_back("--record");
  a["transport"]["args"].push_back(record.string());
  d.save_server(a);
  ASSERT_EQ(d.ensure({{"project", project}})["servers"][0]["status"], "connected");
  // Leaves an allow rule for echo, which the later prepare should still honour.
  ASSERT_EQ(d.call(project, "u:a", "echo", "{}", "always")["ok"], true);
  const json overview = d.ok("mcp_overview", {{"project", project}});
  const json allow = d.ok("mcp_allow_list");
  // Index 1 because the user server a comes before the project's docs.
  const json docs_hash = overview["servers"][1]["defHash"];

  // Makes the data folder immutable; where that attribute can't be set, the test is skipped.
  Frozen frozen(d.data_dir(), Frozen::Kind::folder);
  if (!frozen.ok()) GTEST_SKIP() << "no immutable attribute here";
  // Gives the edit case a real change to save.
  a["timeoutSecs"] = 30;
  const std::pair<std::string, json> changes[] = {
      {"mcp_user_save", {{"server", http_server("b")}, {"secrets", json::object()}}},
      {"mcp_user_save", {{"server", a}, {"secrets", json::object()}, {"editing", "a"}}},
      {"mcp_user_remove", {{"name", "a"}}},
      {"mcp_set_enabled", {{"key", "u:a"}, {"enabled", false}}},
      {"mcp_set_tool_enabled", {{"key", "u:a"}, {"tool", "echo"}, {"enabled", false}}},
      {"mcp_project_review", {{"project", project}, {"name", "docs"}, {"hash", docs_hash}, {"approve", true}}},
      {"mcp_tools_accept", {{"project", project}, {"key", "u:a"}, {"tools", shown_tools(overview["servers"][0])}}},
      {"mcp_allow_remove", {{"project", project}, {"server", "u:a"}, {"tool", "echo"}}},
  };
  // Each change must fail with the same write-failure prefix.
  for (const auto& [cmd, args] : changes) {
    const std::string error = d.err(cmd, args);
    EXPECT_TRUE(error.starts_with("Yazılamadı: ")) << cmd << ": " << error;
  }
  // "always" needs a new rule stored; the failed write is the call's answer.
  const json always = d.call(project, "u:a", "about", "{}", "always");
  EXPECT_TRUE(always["value"].get<std::string>().starts_with("Yazılamadı: ")) << always.dump();

  // The overview and allow list equal those taken before the folder was frozen, so nothing changed
  // in memory either.
  EXPECT_EQ(d.ok("mcp_overview", {{"project", project}}), overview);
  EXPECT_EQ(d.ok("mcp_allow_list"), allow);
  const json prepared = d.ok("mcp_prepare", {{"project", project}, {"server", "u:a"}, {"tool", "echo"}, {"args", ""}});
  // echo's earlier rule still lets it run without asking.
  EXPECT_EQ(prepared["auto"], true);
  // The record has no "about", so the failed store kept the call from reaching the server.
  EXPECT_EQ(read_file(record).find("\"about\""), std::string::npos);
}

}  // namespace
}  // namespace vexlo::test
