/*
 * Tests canonical_text and definition_hash for project servers, and server_identity for user
 * servers. The cases check which changes in a definition move the 32-hex-digit hash or the
 * identity.
 */
#include "mcp/config/definition_hash.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Wraps one server as "docs" in a project file and returns the parsed server, flagging an unusable
// file or a wrong count.
ProjectServer project(const std::string& server) {
  auto file = parse_project_file(R"({"mcpServers":{"docs":)" + server + "}}");
  EXPECT_TRUE(file.usable() && file.definitions.servers.size() == 1) << server;
  return file.definitions.servers.at(0);
}

TEST(DefinitionHash, ProjectServers) {
  const std::string docs = R"({"command":"node","args":["server.js"],"env":{"API_TOKEN":"${API_TOKEN}"}})";
  // Canonical members come in a fixed order, and env values carry their kind, so file layout does
  // not matter.
  EXPECT_EQ(definition_hash(project(docs)), "e402b3e5dbd4b54a1d0cdc9c4ba98fff");
  EXPECT_EQ(
      canonical_text(project(docs)),
      R"({"name":"docs","transport":{"kind":"stdio","command":"node","args":["server.js"],"env":{"API_TOKEN":{"kind":"placeholder","value":"API_TOKEN"}}}})");
  // Same hash: white space around the command, env reordered, unknown members.
  EXPECT_EQ(
      definition_hash(project(
          R"({"cwd":".","type":"stdio","env":{"API_TOKEN":"${API_TOKEN}"},"args":["server.js"],"command":"  node  "})")),
      "e402b3e5dbd4b54a1d0cdc9c4ba98fff");
  // Another hash: placeholder name, literal value, argument order.
  for (const std::string changed : {
           R"({"command":"node","args":["server.js"],"env":{"API_TOKEN":"${TOKEN}"}})",
           R"({"command":"node","args":["server.js"],"env":{"API_TOKEN":"API_TOKEN"}})",
           R"({"command":"node","args":["server.js","-v"],"env":{"API_TOKEN":"${API_TOKEN}"}})",
       }) {
    EXPECT_NE(definition_hash(project(changed)), "e402b3e5dbd4b54a1d0cdc9c4ba98fff") << changed;
  }
  EXPECT_EQ(definition_hash(project(R"({"command":"a","args":["1","2"]})")).size(), 32u);
  // Argument order changes the hash.
  EXPECT_NE(definition_hash(project(R"({"command":"a","args":["1","2"]})")),
            definition_hash(project(R"({"command":"a","args":["2","1"]})")));
  // URLs are trimmed, and header order does not count.
  EXPECT_EQ(definition_hash(project(R"({"url":" https://a.example/m ","headers":{"B":"1","A":"2"}})")),
            definition_hash(project(R"({"headers":{"A":"2","B":"1"},"url":"https://a.example/m"})")));
}

TEST(DefinitionHash, CanonicalStringsEscapeOnlyWhatJsonNeeds) {
  ProjectServer server{"x", ProjectStdio{"c/d", {"\"\\\b\t\n\f\r\x01\x1f\x7f/é"}, {}}};
  EXPECT_EQ(canonical_text(server),
            "{\"name\":\"x\",\"transport\":{\"kind\":\"stdio\",\"command\":\"c/d\",\"args\":[\"\\\"\\\\\\b\\t\\n\\f\\r"
            "\\u0001\\u001f\x7f/é\"],\"env\":{}}}");
}

TEST(DefinitionHash, UserServerIdentity) {
  UserServer a{"one", StdioConfig{"node", {"x"}, {"K"}}, true, {}, 120};
  EXPECT_EQ(canonical_text(a), R"([{"kind":"stdio","command":"node","args":["x"],"envKeys":["K"]},120])");
  UserServer b = a;
  b.name = "two";
  b.enabled = false;
  b.disabled_tools = {"t"};
  // The identity holds the transport with key names only, plus the timeout. Name, enabled and
  // disabled tools leave it unchanged.
  EXPECT_EQ(server_identity(a), server_identity(b));
  b.timeout_secs = 121;
  EXPECT_NE(server_identity(a), server_identity(b));
  UserServer http{"h", HttpConfig{"https://a.example/", {"Authorization"}}, true, {}, 5};
  EXPECT_EQ(canonical_text(http), R"([{"kind":"http","url":"https://a.example/","headerKeys":["Authorization"]},5])");
}

}  // namespace
}  // namespace vexlo
