/*
 * Checks how a project's .mcp.json becomes server definitions. parse_project_file takes the file's
 * text and yields a ProjectFile holding either a file-level error or definitions: accepted
 * servers, and refused ones with an error code. describe flattens that into one string, so each
 * case compares a single value. read_project_file takes a project folder and reads the .mcp.json
 * in it. It reports absence, files that are not regular, and files over max_project_file_bytes.
 */
#include "mcp/config/project_servers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;

// "error" for a file-level error, else one line per server: the accepted
// ones as their JSON form, the refused ones as "name: error".
std::string describe(const ProjectFile& file) {
  // Absence comes first, and a file-level error hides the definitions; otherwise accepted servers
  // come before refused ones, so an empty result means a present file with no servers.
  if (!file.present) return "absent";
  if (file.error) return *file.error;
  std::string out;
  for (const auto& s : file.definitions.servers) out += dump_json(to_json(s)) + "\n";
  for (const auto& s : file.definitions.invalid) out += s.name + ": " + s.error + "\n";
  return out;
}

// Wraps one server's JSON text as the value of a server named "s", which is why every expected
// line starts with that name.
std::string one(const std::string& server) {
  return describe(parse_project_file(R"({"mcpServers":{"s":)" + server + "}}"));
}

TEST(ProjectServers, FileLevelErrors) {
  // A top-level object without mcpServers, a top-level array and an mcpServers that is an array
  // all give the same file-level error.
  EXPECT_EQ(describe(parse_project_file("{}")), "missing_mcp_servers");
  EXPECT_EQ(describe(parse_project_file("[]")), "missing_mcp_servers");
  EXPECT_EQ(describe(parse_project_file(R"({"mcpServers":[]})")), "missing_mcp_servers");
  EXPECT_EQ(describe(parse_project_file(R"({"mcpServers":{}})")), "");
  // Even two UTF-8 byte order marks before the text are skipped.
  EXPECT_EQ(describe(parse_project_file("\xEF\xBB\xBF\xEF\xBB\xBF{\"mcpServers\":{}}")), "");
  // Text after a complete document fails the parse, and the error text carries where the fault
  // was, here on the second line.
  EXPECT_EQ(describe(parse_project_file(R"({"mcpServers":{}} x)")).substr(0, 14), "invalid_json: ");
  const std::string error = describe(parse_project_file("{\"mcpServers\":\n {,}}"));
  EXPECT_TRUE(error.starts_with("invalid_json: ")) << error;
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  // A number past the range of a double is told where it stands.
  EXPECT_EQ(describe(parse_project_file(R"({"mcpServers":{"s":{"command":"x","timeout":1e999}}})")),
            "invalid_json: number overflow parsing '1e999' at line 1, column 45");
  // Deep nesting is refused, not followed.
  EXPECT_TRUE(describe(parse_project_file(std::string(100'000, '[') + std::string(100'000, ']')))
                  .starts_with("invalid_json: "));
}

TEST(ProjectServers, ServerChecks) {
  // Accepted servers come back normalized: command and url are trimmed, and an env or header value
  // is a placeholder only when the whole value is one ${NAME}, so "Bearer ${T}" stays literal.
  const struct {
    std::string server;
    std::string expected;
  } cases[] = {
      {R"({"command":" node ","args":["server.js",""],"env":{"_B":"${TOKEN}","A":"x\ny"}})",
       R"({"name":"s","transport":{"args":["server.js",""],"command":"node","env":{"A":{"kind":"literal","value":"x\ny"},"_B":{"kind":"placeholder","value":"TOKEN"}},"kind":"stdio"}})"
       "\n"},
      {R"({"url":" https://a.example/mcp ","headers":{"Authorization":"${TOKEN}","X-Key":"Bearer ${T}"}})",
       R"({"name":"s","transport":{"headers":{"Authorization":{"kind":"placeholder","value":"TOKEN"},"X-Key":{"kind":"literal","value":"Bearer ${T}"}},"kind":"http","url":"https://a.example/mcp"}})"
       "\n"},
      {R"({"url":"http://localhost:1/","command":"node"})",
       R"({"name":"s","transport":{"args":[],"command":"node","env":{},"kind":"stdio"}})"
       "\n"},
      {R"({"type":7,"command":"node","cwd":".\\"})",
       R"({"name":"s","transport":{"args":[],"command":"node","env":{},"kind":"stdio"}})"
       "\n"},
      {R"({"type":"streamableHttp","url":"http://127.0.0.1:5/"})",
       R"({"name":"s","transport":{"headers":{},"kind":"http","url":"http://127.0.0.1:5/"}})"
       "\n"},
      {R"({"command":"node","cwd":3})",
       R"({"name":"s","transport":{"args":[],"command":"node","env":{},"kind":"stdio"}})"
       "\n"},
      {"[]", "s: not_an_object\n"},
      {R"({"type":"sse","url":"https://a.example/"})", "s: sse_unsupported\n"},
      {R"({"type":"HTTP","url":"https://a.example/"})", "s: unknown_type: HTTP\n"},
      {R"({"type":"http"})", "s: missing_url\n"},
      {R"({"url":"http://example.com/"})", "s: insecure_url\n"},
      {R"({"url":"https://a.example/","headers":[]})", "s: invalid_headers\n"},
      {R"({"url":"https://a.example/","headers":{"Cookie":"x"}})", "s: invalid_key: Cookie\n"},
      {R"({"url":"https://a.example/","headers":{"mcp-session-id":"x"}})", "s: invalid_key: mcp-session-id\n"},
      {R"({"url":"https://a.example/","headers":{"X_Key":"x"}})", "s: invalid_key: X_Key\n"},
      {R"({"url":"https://a.example/","headers":{"X-Key":"a\nb"}})", "s: invalid_secret\n"},
      {R"({"url":"https://a.example/","headers":{"X-Key":1}})", "s: value_not_string\n"},
      {R"({"command":7})", "s: missing_command\n"},
      {R"({})", "s: missing_command\n"},
      {R"({"command":"   "})", "s: invalid_command\n"},
      {R"({"command":"node","args":"x"})", "s: invalid_args\n"},
      {R"({"command":"node","args":[1]})", "s: invalid_args\n"},
      {R"({"command":"node","env":[]})", "s: invalid_env\n"},
      {R"({"command":"node","env":{"1A":"x"}})", "s: invalid_key: 1A\n"},
      {R"({"command":"node","env":{"A":7}})", "s: value_not_string\n"},
      {R"({"command":"node","env":{"A":")" + std::string(2'001, 'v') + R"("}})", "s: invalid_value\n"},
      {R"({"command":"node","cwd":"sub"})", "s: cwd_unsupported\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(one(c.server), c.expected) << c.server;
}

TEST(ProjectServers, NamesOrderAndTheServerLimit) {
  json servers = json::object();
  for (int i = 0; i < 40; ++i) servers["s" + std::string(i < 10 ? "0" : "") + std::to_string(i)] = {{"command", "x"}};
  // Invalid ones among the first names do not count towards the 32.
  servers["-bad"] = {{"command", "x"}};
  // Names are taken in sorted key order, so "-bad" and "a b" come before every "s" name.
  servers["a b"] = {{"command", "x"}};
  servers["s00x"] = 1;
  // This name sorts after every "s" name, so it falls past the limit; its report shows only its
  // first 60 characters.
  servers[std::string(70, 'x') + " "] = {{"command", "x"}};
  servers["s00"] = {{"url", "https://a.example/"}};  // named twice: the later value holds
  const ProjectFile file = parse_project_file(dump_json({{"mcpServers", servers}}));
  ASSERT_TRUE(file.usable());
  const auto& defs = file.definitions;
  // s00 through s31 fill the 32 places, and s00 carries its replaced url form, so an http
  // transport.
  ASSERT_EQ(defs.servers.size(), 32u);
  EXPECT_EQ(defs.servers.front().name, "s00");
  EXPECT_TRUE(std::holds_alternative<ProjectHttp>(defs.servers.front().transport));
  EXPECT_EQ(defs.servers.back().name, "s31");
  std::vector<std::string> invalid;
  for (const auto& s : defs.invalid) invalid.push_back(s.name + ": " + s.error);
  // The refused list follows key order, so the form errors come first here only because those
  // names sort first.
  std::vector<std::string> expected{"-bad: invalid_name", "a b: invalid_name", "s00x: not_an_object"};
  for (int i = 32; i < 40; ++i) expected.push_back("s" + std::to_string(i) + ": too_many_servers");
  expected.push_back(std::string(60, 'x') + ": too_many_servers");
  EXPECT_EQ(invalid, expected);
}

// A folder without .mcp.json and a folder that does not exist both read as absent rather than as
// an error.
TEST(ProjectServers, ReadsOnlyARegularFileWithoutBlocking) {
  test::TempDir dir;
  EXPECT_EQ(describe(read_project_file(dir.path())), "absent");
  EXPECT_EQ(describe(read_project_file(dir / "missing-folder")), "absent");

  const std::string valid = R"({"mcpServers":{"a":{"command":"node"}}})";
  test::write_file(dir / "target.json", valid);
  fs::create_symlink(dir / "target.json", dir / ".mcp.json");
  // A symbolic link is not followed even when its target is valid, and a folder at that name is
  // refused the same way.
  EXPECT_EQ(describe(read_project_file(dir.path())), "not_a_file");
  fs::remove(dir / ".mcp.json");
  fs::create_directory(dir / ".mcp.json");
  EXPECT_EQ(describe(read_project_file(dir.path())), "not_a_file");
  fs::remove(dir / ".mcp.json");
  // A named pipe must be refused without being opened for reading, since that open would wait for
  // a writer.
  ASSERT_EQ(::mkfifo((dir / ".mcp.json").c_str(), 0600), 0);
  EXPECT_EQ(describe(read_project_file(dir.path())), "not_a_file");  // at once: nobody writes to it
  fs::remove(dir / ".mcp.json");

  // Exactly the cap is read (white space pads the valid text); one byte more is too large.
  std::string text = valid + std::string(max_project_file_bytes - valid.size(), ' ');
  test::write_file(dir / ".mcp.json", text);
  EXPECT_EQ(read_project_file(dir.path()).definitions.servers.size(), 1u);
  test::write_file(dir / ".mcp.json", text + " ");
  EXPECT_EQ(describe(read_project_file(dir.path())), "file_too_large");
}

}  // namespace
}  // namespace vexlo
