/*
 * Exercises the MCP manager built by a test ManagerSetup: slot reuse and replacement, secrets
 * stored under per-server entry names, launch specs for user and project servers, which project
 * servers are wanted given reviews and prefs, and saving the store document. project_server turns
 * one named definition into a ProjectServer through parse_project_file. spec_text flattens a
 * launch spec or its error into one line, so cases compare plain strings. The tests rely on the
 * setup's temporary directory, secret store and server records.
 */
#include "mcp/mcp_manager.h"

#include <gtest/gtest.h>

#include "mcp/config/definition_hash.h"
#include "store/json_file.h"
#include "support/frozen.h"
#include "support/mcp_fixture.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using test::ManagerSetup;

// The JSON is built by concatenation, so name must hold nothing JSON would escape. The file must
// parse and hold exactly one server.
ProjectServer project_server(const std::string& name, const std::string& definition) {
  auto file = parse_project_file(R"({"mcpServers":{")" + name + "\":" + definition + "}}");
  EXPECT_TRUE(file.usable() && file.definitions.servers.size() == 1) << definition;
  return file.definitions.servers.at(0);
}

// An error spec returns its error text alone.
std::string spec_text(const SpecOrError& spec) {
  if (!spec) return spec.error();
  // HTTP prints as "http URL name=value...", with headers in the order the spec holds them.
  if (const auto* http = std::get_if<HttpLaunchSpec>(&*spec)) {
    std::string out = "http " + http->url;
    for (const auto& [name, value] : http->headers) out += " " + name + "=" + value;
    return out;
  }
  // Stdio prints as "stdio program in cwd [arg]... name=value...". Brackets keep an argument with
  // a space, such as "x y", readable as one argument.
  const auto& stdio = std::get<StdioLaunchSpec>(*spec);
  std::string out = "stdio " + stdio.program.string() + " in " + stdio.cwd.string();
  for (const auto& arg : stdio.args) out += " [" + arg + "]";
  for (const auto& [name, value] : stdio.env) out += " " + name + "=" + value;
  return out;
}

// A slot is looked up by server key and an identity of fingerprint and timeout. The same pair
// returns the same slot whatever its status. A new timeout or fingerprint gives a fresh stopped
// slot and closes the running server, and " stopped" is logged on the old slot only.
TEST(McpManager, SlotsAreReplacedOnlyForAnotherDefinitionOrTimeout) {
  ManagerSetup setup;
  auto& m = *setup.manager;
  auto first = m.slot_for("u:a", {"f1", 120});
  first->locked([](SlotState& s) { s.status = ServerStatus::error; });
  EXPECT_EQ(m.slot_for("u:a", {"f1", 120}), first);  // whatever its status

  m.start_server(first, SpecOrError(StdioLaunchSpec{}));
  // The server reaches connected only after start_server returns, so the test polls for it before
  // replacing the slot.
  ASSERT_TRUE(test::eventually([&] { return test::slot_state(m, "u:a").status == ServerStatus::connected; }));
  auto replaced = m.slot_for("u:a", {"f1", 121});
  EXPECT_NE(replaced, first);
  EXPECT_EQ(replaced->locked([](SlotState& s) { return s.status; }), ServerStatus::stopped);
  EXPECT_TRUE(setup.servers.latest()->closed());
  const auto lines = first->log_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" stopped"); }));
  EXPECT_TRUE(replaced->log_lines().empty());
  // A changed fingerprint alone also replaces the slot.
  EXPECT_NE(m.slot_for("u:a", {"f2", 121}), replaced);

  // stop_all removes every slot. A second call on an empty manager still works, and the log of a
  // removed key reads empty.
  m.stop_all();
  EXPECT_EQ(m.find_slot("u:a"), nullptr);
  m.stop_all();
  EXPECT_EQ(m.log_text("u:a"), "");
}

// Entry names are "mcp.", a 16-hex-digit value derived from the server key, then the secret name.
// A user key and a project key give different middles but the same suffix.
TEST(McpManager, SecretsLiveUnderEntryNamesOfTheServerKey) {
  EXPECT_EQ(secret_entry_name("u:docs", "API_TOKEN"), "mcp.29716496efc65e8a.API_TOKEN");
  EXPECT_NE(secret_entry_name("p:p0123456789abcdef:docs", "API_TOKEN"), "mcp.29716496efc65e8a.API_TOKEN");
  EXPECT_TRUE(secret_entry_name("p:p0123456789abcdef:docs", "API_TOKEN").ends_with(".API_TOKEN"));

  ManagerSetup setup;
  auto& m = *setup.manager;
  ASSERT_TRUE(m.set_secret("u:docs", "API_TOKEN", "s3cret"));
  EXPECT_EQ(m.get_secret("u:docs", "API_TOKEN"), "s3cret");
  EXPECT_TRUE(m.is_secret_set("u:docs", "API_TOKEN"));
  // Secret names are case-sensitive.
  EXPECT_FALSE(m.is_secret_set("u:docs", "api_token"));
  // Reading the secret store directly under the test service name confirms the entry-name scheme.
  EXPECT_EQ(setup.secrets->read("app.vexlo.test", "mcp.29716496efc65e8a.API_TOKEN").value()->secret, "s3cret");
  m.delete_secret("u:docs", "API_TOKEN");
  // Deleting a secret that was never stored is accepted and returns nothing to check.
  m.delete_secret("u:docs", "NEVER_STORED");
  EXPECT_EQ(m.get_secret("u:docs", "API_TOKEN"), std::nullopt);

  // A placeholder resolves by the entry name passed in, here Authorization, not by its own text.
  // The error names that entry, and once Authorization is set, placeholder "OTHER" resolves to it.
  EXPECT_EQ(m.resolve_file_value("u:docs", "Authorization", {FileValue::Kind::placeholder, "TOKEN"}).error(),
            "missing_secret: Authorization");
  ASSERT_TRUE(m.set_secret("u:docs", "Authorization", "Bearer x"));
  EXPECT_EQ(m.resolve_file_value("u:docs", "Authorization", {FileValue::Kind::placeholder, "OTHER"}), "Bearer x");

  // With the store unreachable, reads report the secret absent, a literal still resolves, and only
  // set_secret returns the error, prefixed "secret_store: ".
  setup.secrets->set_unreachable("no secret service");
  EXPECT_EQ(m.get_secret("u:docs", "Authorization"), std::nullopt);
  EXPECT_FALSE(m.is_secret_set("u:docs", "Authorization"));
  EXPECT_EQ(m.resolve_file_value("u:docs", "X", {FileValue::Kind::literal, "lit"}), "lit");
  EXPECT_EQ(m.set_secret("u:docs", "A", "v").error(), "secret_store: no secret service");
}

// URLs are trimmed and plain http gives insecure_url. A secret holding a line break gives
// invalid_secret. User stdio commands are searched for on a path and run in home, and a repeated
// env key ("A") appears once. User env is HOME then the listed keys in sorted order. Project env
// is PATH and HOME, then its entries sorted. A project's ${...} placeholder resolves by its env or
// header name, not by the placeholder text.
TEST(McpManager, LaunchSpecsFillInSecretsAndCheckWhatTheKeyringHolds) {
  ManagerSetup setup;
  auto& m = *setup.manager;
  // User stdio specs use setup.dir/home as both cwd and HOME.
  const std::string home = (setup.dir / "home").string();
  const ProjectRef project{"p0123456789abcdef", setup.dir / "project"};
  // An empty file is enough for bin/srv to resolve under the project root.
  test::write_file(project.root / "bin" / "srv", "");
  const std::string pkey = project_server_key(project.key, "docs");
  ASSERT_TRUE(m.set_secret(pkey, "Authorization", "Bearer p"));
  ASSERT_TRUE(m.set_secret(pkey, "TOKEN", "t"));
  // Values with line breaks under Bad and u:bad drive the invalid_secret cases.
  ASSERT_TRUE(m.set_secret(pkey, "Bad", "a\nb"));
  ASSERT_TRUE(m.set_secret("u:web", "X-Key", "k"));
  ASSERT_TRUE(m.set_secret("u:bad", "X-Key", "line\nbreak"));
  ASSERT_TRUE(m.set_secret("u:sh", "PATH", "/mine"));
  ASSERT_TRUE(m.set_secret("u:sh", "A", "1"));

  const struct {
    SpecOrError spec;
    std::string expected;
  } cases[] = {
      {m.user_launch_spec({"web", HttpConfig{" https://a.example/mcp ", {"X-Key"}}}),
       "http https://a.example/mcp X-Key=k"},
      {m.user_launch_spec({"bad", HttpConfig{"https://a.example/", {"X-Key"}}}), "invalid_secret"},
      {m.user_launch_spec({"web", HttpConfig{"https://a.example/", {"Missing"}}}), "missing_secret: Missing"},
      {m.user_launch_spec({"web", HttpConfig{"http://example.com/", {}}}), "insecure_url"},
      {m.user_launch_spec({"sh", StdioConfig{"sh", {"-c", "x y"}, {"PATH", "A", "A"}}}),
       "stdio /usr/bin/sh in " + home + " [-c] [x y] HOME=" + home + " A=1 PATH=/mine"},
      {m.user_launch_spec({"sh", StdioConfig{"bin/srv", {}, {}}}), "relative_command"},
      {m.user_launch_spec({"sh", StdioConfig{"no-such-program", {}, {}}}), "program_not_found: no-such-program"},
      {m.user_launch_spec({"sh", StdioConfig{"sh", {}, {"MISSING"}}}), "missing_secret: MISSING"},
      {m.project_launch_spec(project,
                             project_server("docs", R"({"command":"bin/srv","env":{"TOKEN":"${API}","L":"lit"}})")),
       "stdio " + (project.root / "bin" / "srv").string() + " in " + project.root.string() +
           " PATH=/usr/bin:/bin HOME=" + home + " L=lit TOKEN=t"},
      {m.project_launch_spec(project, project_server("docs", R"({"command":"../srv"})")), "relative_command"},
      {m.project_launch_spec(project, project_server("docs", R"({"command":"sh","env":{"NOPE":"${X}"}})")),
       "missing_secret: NOPE"},
      {m.project_launch_spec(
           project, project_server("docs", R"({"url":"https://a.example/","headers":{"Authorization":"${T}"}})")),
       "http https://a.example/ Authorization=Bearer p"},
      {m.project_launch_spec(project,
                             project_server("docs", R"({"url":"https://a.example/","headers":{"Bad":"${T}"}})")),
       "invalid_secret"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec_text(c.spec), c.expected);
}

// A project server is wanted only when a review for its key approves the hash of the definition
// now in .mcp.json and its prefs do not disable it. A declined or missing review, no project,
// another project key, an edited file or an unparseable file all give nothing. The default timeout
// is 120.
TEST(McpManager, ProjectServersAreWantedOnlyApprovedForTheirCurrentDefinition) {
  ManagerSetup setup;
  auto& m = *setup.manager;
  const ProjectRef project{"p0123456789abcdef", setup.dir / "project"};
  const std::string def = R"({"command":"node","args":["server.js"],"env":{"API_TOKEN":"${API_TOKEN}"}})";
  test::write_file(project.root / ".mcp.json", R"({"mcpServers":{"docs":)" + def + "}}");
  const std::string key = project_server_key(project.key, "docs");
  // The hash the manager computes for def. An approval only counts when it carries this value.
  const std::string hash = "e402b3e5dbd4b54a1d0cdc9c4ba98fff";
  // Each call replaces the review, optionally sets enabled, and saves through change_store.
  auto review = [&](std::string h, bool approved, std::optional<bool> enabled = std::nullopt) {
    ASSERT_TRUE(m.change_store([&](Doc& doc) {
      doc.reviews[project.key]["docs"] = Review{h, approved, 1, project_server("docs", def)};
      if (enabled) doc.project_prefs[project.key]["docs"].enabled = *enabled;
    }));
  };
  EXPECT_FALSE(m.wanted_server(key, project));  // never reviewed
  review(hash, false);
  EXPECT_FALSE(m.wanted_server(key, project));
  review(hash, true);
  ASSERT_TRUE(m.wanted_server(key, project));
  EXPECT_EQ(m.wanted_server(key, project)->fingerprint, hash);
  EXPECT_EQ(m.wanted_server(key, project)->timeout_secs, 120u);
  EXPECT_FALSE(m.wanted_server(key, std::nullopt));
  // The same root under another project key finds no review.
  EXPECT_FALSE(m.wanted_server(key, ProjectRef{"pfedcba9876543210", project.root}));
  review(hash, true, false);
  EXPECT_FALSE(m.wanted_server(key, project));
  review(hash, true, true);
  EXPECT_TRUE(m.wanted_server(key, project));
  test::write_file(project.root / ".mcp.json", R"({"mcpServers":{"docs":{"command":"node"}}})");
  EXPECT_FALSE(m.wanted_server(key, project));  // changed since approval
  test::write_file(project.root / ".mcp.json", "{");
  EXPECT_FALSE(m.wanted_server(key, project));

  // Two user servers share a name. The one returned is the second, enabled one, with its 30-second
  // timeout and command "b".
  ASSERT_TRUE(m.change_store([&](Doc& doc) {
    doc.servers = {UserServer{"twice", StdioConfig{"a"}, false}, UserServer{"twice", StdioConfig{"b"}, true, {}, 30}};
  }));
  const auto user = m.wanted_definition("u:twice", std::nullopt);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->identity.timeout_secs, 30u);
  EXPECT_EQ(std::get<StdioConfig>(std::get<UserServer>(user->definition).transport).command, "b");
  // A user key with no server of that name is not wanted.
  EXPECT_FALSE(m.wanted_server("u:none", std::nullopt));
}

// Nothing is written before the first change. change_store then writes the whole document in its
// saved form. Frozen makes the file immutable where the filesystem allows it, and the test is
// skipped otherwise. A failed write leaves the in-memory document unchanged, and its error starts
// with the write-failure prefix.
TEST(McpManager, SavesTheWholeDocumentAndLeavesItAsItWasWhenTheSaveFails) {
  ManagerSetup setup;
  auto& m = *setup.manager;
  EXPECT_FALSE(fs::exists(setup.store_path()));  // nothing is written until a change
  ASSERT_TRUE(m.change_store([](Doc& doc) { doc.servers.push_back({"a", HttpConfig{"https://h/"}}); }));
  EXPECT_EQ(
      test::read_file(setup.store_path()),
      R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[{"disabledTools":[],"enabled":true,"name":"a","timeoutSecs":120,"transport":{"headerKeys":[],"kind":"http","url":"https://h/"}}],"toolSnapshots":{}})");
  test::Frozen frozen(setup.store_path(), test::Frozen::Kind::entry);
  if (!frozen.ok()) GTEST_SKIP() << "no immutable attribute here";
  auto failed = m.change_store([](Doc& doc) { doc.servers.clear(); });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Yazılamadı: ")) << failed.error();
  EXPECT_EQ(m.store().servers.size(), 1u);

  // Just over the cap: "Veri çok büyük." and nothing written.
  auto too_big =
      m.change_store([](Doc& doc) { doc.tool_snapshots["u:a"]["t"] = std::string(mcp_store_cap_bytes, 'h'); });
  EXPECT_EQ(too_big.error(), "Veri çok büyük.");
  EXPECT_TRUE(m.store().tool_snapshots.empty());
  // An edit that refuses changes nothing and writes nothing.
  auto refused = m.edit_store([](Doc& doc) -> McpDone {
    doc.servers.clear();
    return std::unexpected("not_found");
  });
  EXPECT_EQ(refused.error(), "not_found");
  EXPECT_EQ(m.store().servers.size(), 1u);
}

}  // namespace
}  // namespace vexlo
