/*
 * Checks launch_transport for stdio and HTTP specs, using the shared peer fixture's groups. A
 * stdio launch must fail with a plain error and no log when the process cannot start. It must pass
 * the server exactly the given arguments, environment and folder, and report an exit even if it
 * happens at once. An HTTP launch must stay silent until its first send. http_total_limit is
 * checked at its ends.
 */
#include "mcp/transport/launch.h"

#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/mcp_peers.h"
#include "support/processes.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using test::Recorder;

using LaunchTest = test::PeerTest;

// Each spawn failure becomes an error of "spawn_failed: " plus the system's reason, with nothing
// logged.
TEST_F(LaunchTest, AProgramThatCannotStartLeavesNothingBehind) {
  test::TempDir dir;
  const struct {
    std::filesystem::path program;
    std::filesystem::path cwd;
    std::string error;
  } cases[] = {
      {dir / "missing", dir.path(), "spawn_failed: No such file or directory"},
      {dir.path(), dir.path(), "spawn_failed: Permission denied"},
      {"/usr/bin/python3", dir / "no-folder", "spawn_failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    StdioLaunchSpec spec{c.program, {}, {}, c.cwd};
    auto transport = launch_transport(spec, recorder.inbound_handler(), recorder.log_sink(), 30s, groups);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), c.error);
    EXPECT_TRUE(recorder.log().empty());
  }
}

TEST_F(LaunchTest, AStdioServerGetsExactlyItsArgumentsEnvironmentAndFolder) {
  test::TempDir dir;
  // Set in the test's own environment; the server's env must not show it, so nothing is inherited
  // beyond spec.env.
  test::ScopedEnv inherited("VEXLO_NOT_FOR_SERVERS", "secret");
  Recorder recorder;
  StdioLaunchSpec spec = test::fake_stdio_server();
  // An argument with a space and an empty one must both arrive as single, separate arguments.
  spec.args.push_back("two words");
  spec.args.push_back("");
  // With LC_ALL set, Python adds no LC_CTYPE of its own.
  spec.env = {{"LC_ALL", "C.UTF-8"}, {"TOKEN", "a b=c"}};
  spec.cwd = dir.path();
  auto client = test::open_client(spec, recorder, groups);
  ASSERT_TRUE(client);
  auto about = client->call_tool("about", json::object(), 30s);
  ASSERT_TRUE(about);
  const json seen = json::parse(about->text);
  EXPECT_EQ(seen["argv"], (json{"--script", "{}", "two words", ""}));
  EXPECT_EQ(seen["env"], (json{{"LC_ALL", "C.UTF-8"}, {"TOKEN", "a b=c"}}));
  EXPECT_EQ(seen["cwd"], dir.path().string());
  // The process id told is the server's own.
  EXPECT_EQ(seen["pid"], *client->transport()->pid());
  // A stdio launch logs exactly one line, naming the program and the pid.
  EXPECT_EQ(recorder.log(),
            Lines{"started /usr/bin/python3 (pid " + std::to_string(*client->transport()->pid()) + ")"});
}

TEST_F(LaunchTest, AServerThatLeavesAtOnceIsReportedEvenBeforeTheTransportIsKept) {
  Recorder recorder;
  // The fake server is scripted to exit as soon as it starts.
  auto transport = launch_transport(test::fake_stdio_server({{"start", {{{"exit", 0}}}}}), recorder.inbound_handler(),
                                    recorder.log_sink(), 30s, groups);
  ASSERT_TRUE(transport);
  // The end of its output still reaches the inbound handler as "closed eof".
  EXPECT_TRUE(recorder.wait_inbound("closed eof"));
}

TEST_F(LaunchTest, AnHttpLaunchSendsAndLogsNothingUntilUsed) {
  test::FakeService server(test::FakeService::Fixture{"fake_mcp_http.py", {}});
  Recorder recorder;
  {
    // The longest call timeout there is: the request's limit saturates.
    auto transport =
        launch_transport(HttpLaunchSpec{server.origin() + "/mcp", {{"X-Key", "k"}}}, recorder.inbound_handler(),
                         recorder.log_sink(), std::chrono::seconds::max(), groups);
    ASSERT_TRUE(transport);
    // An HTTP transport runs no process, so it has no pid.
    EXPECT_EQ((*transport)->pid(), std::nullopt);
    EXPECT_EQ(server.requests(), json::array());
    ASSERT_TRUE((*transport)->send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}));
    ASSERT_TRUE(recorder.wait_inbound("\"id\":1"));
  }
  const json requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "Vexlo/0.4.0");
  EXPECT_EQ(requests[0]["headers"]["x-key"], "k");
  EXPECT_TRUE(recorder.log().empty());
}

// The limit is the call timeout plus five seconds: 30 s gives 35,000 ms and 0 s gives 5,000 ms.
// The largest timeout clamps to milliseconds::max.
TEST(HttpTotalLimit, IsTheCallTimeoutAndFiveSecondsAtMost) {
  EXPECT_EQ(http_total_limit(30s), 35'000ms);
  EXPECT_EQ(http_total_limit(0s), 5'000ms);
  EXPECT_EQ(http_total_limit(std::chrono::seconds::max()), std::chrono::milliseconds::max());
}

}  // namespace
}  // namespace vexlo
