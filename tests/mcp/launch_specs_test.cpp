// Secrets on their way to real servers: the reference server's environment
// over stdio and a header at the fake HTTP server, and nowhere else.
#include <gtest/gtest.h>

#include "mcp/client/mcp_client.h"
#include "mcp/mcp_manager.h"
#include "platform/process/process_groups.h"
#include "support/fake_service.h"
#include "support/mcp_fixture.h"

namespace vexlo {
namespace {
using namespace std::chrono;

// The fixture's reference server, run under node with the stdio argument.
const std::string reference_server =
    std::string(VEXLO_SOURCE_DIR) +
    "/tests/fixtures/mcp/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

TEST(LaunchSpecs, AStoredSecretReachesTheServerAndNothingElse) {
  test::FakeService http(test::FakeService::Fixture{"fake_mcp_http.py", ""});
  auto& groups = test::lasting_process_groups();
  Doc doc;
  doc.servers.push_back({"ref", StdioConfig{"node", {reference_server, "stdio"}, {"API_TOKEN"}}});
  doc.servers.push_back({"web", HttpConfig{http.origin() + "/mcp", {"Authorization"}}});
  // Each spec goes to launch_transport with the lasting process groups, so both servers really
  // start.
  test::ManagerSetup setup(std::move(doc),
                           [&groups](const LaunchSpec& spec, InboundHandler inbound, LogSink log, seconds timeout) {
                             return launch_transport(spec, std::move(inbound), std::move(log), timeout, groups);
                           });
  auto& m = *setup.manager;
  const std::string env_secret = "env-s3cret-5f1d";
  const std::string header_secret = "Bearer hdr-s3cret-77ab";
  ASSERT_TRUE(m.set_secret("u:ref", "API_TOKEN", env_secret));
  // Secrets are stored per slot, "u:" plus the server name, under the declared env key or header
  // name.
  ASSERT_TRUE(m.set_secret("u:web", "Authorization", header_secret));

  const json overview = m.ensure_project_servers(std::nullopt, seconds(15));
  ASSERT_EQ(overview["servers"][0]["status"], "connected") << overview["servers"][0].dump();
  ASSERT_EQ(overview["servers"][1]["status"], "connected") << overview["servers"][1].dump();
  // The overview shows each secret's key and whether it is set, but not its value.
  EXPECT_EQ(overview["servers"][0]["secrets"], json::parse(R"([{"fromFile":false,"key":"API_TOKEN","set":true}])"));

  auto client = test::slot_state(m, "u:ref").client;
  ASSERT_TRUE(client);
  // get-env returns the server's environment, so finding the secret there shows it reached the
  // process.
  auto env = client->call_tool("get-env", json::object(), seconds(30));
  ASSERT_TRUE(env) << client_error_text(env.error());
  EXPECT_NE(env->text.find(env_secret), std::string::npos) << env->text;
  EXPECT_EQ(env->text.find("SECRET_OF_APP"), std::string::npos) << "only the inherited variables pass";

  bool header_seen = false;
  for (const auto& request : http.requests())
    header_seen |= request["headers"].value("authorization", "") == header_secret;
  EXPECT_TRUE(header_seen);

  // Neither a data-folder file, nor a log, nor an answer holds a value.
  std::string everything = dump_json(m.overview(std::nullopt)) + m.log_text("u:ref") + m.log_text("u:web");
  // The overview and logs are gathered while the servers run. After stop_all, every file in the
  // data folder is added, and the store must exist so that it is scanned.
  m.stop_all();
  ASSERT_TRUE(std::filesystem::exists(setup.store_path()));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(setup.dir.path())) {
    if (entry.is_regular_file()) everything += test::read_file(entry.path());
  }
  // Both secrets contain s3cret, so one search covers them.
  EXPECT_EQ(everything.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace vexlo
