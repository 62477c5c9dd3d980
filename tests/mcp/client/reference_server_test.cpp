// The client against the MCP reference server, over stdio and over HTTP, the
// way a new user tries it first.
#include <gtest/gtest.h>

#include <thread>

#include "api/http_client.h"
#include "mcp/client/mcp_client.h"
#include "mcp/transport/http_transport.h"
#include "mcp/transport/launch.h"
#include "support/mcp_peers.h"
#include "support/processes.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Recorder;

class ReferenceServerTest : public test::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(test::reference_stdio_server().args.front()))
        << "the reference server is not installed: run scripts/bootstrap";
  }

  Recorder recorder;
};

std::vector<std::string> names_of(const std::vector<ToolEntry>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    EXPECT_EQ(tool.hash.size(), 24u);
    EXPECT_EQ(tool.hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    names.push_back(tool.name);
  }
  return names;
}

void expect_main_tools(const std::vector<std::string>& names) {
  for (const char* name : {"echo", "get-env", "get-tiny-image", "trigger-long-running-operation"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

// Echo, the image and a long operation stopped after 300 ms.
void call_tools(McpClient& client) {
  auto echo = client.call_tool("echo", json{{"message", "hi"}}, 30s);
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo, (McpResult{"Echo: hi", false, false}));

  auto image = client.call_tool("get-tiny-image", json::object(), 30s);
  ASSERT_TRUE(image);
  EXPECT_NE(image->text.find("[image omitted: image/png, about 4035 bytes]"), std::string::npos) << image->text;

  std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  auto long_call =
      client.call_tool("trigger-long-running-operation", json{{"duration", 30}, {"steps", 30}}, 60s, &cancel);
  const auto took = Clock::now() - start;
  stopper.join();
  ASSERT_FALSE(long_call);
  EXPECT_EQ(client_error_text(long_call.error()), "cancelled");
  EXPECT_GE(took, 300ms);
  // Run to its end, the operation would have taken its whole 30 s.
  EXPECT_LT(took, 30s);
}

TEST_F(ReferenceServerTest, OverStdio) {
  auto client =
      test::open_client(test::reference_stdio_server({{"FOO", "bar"}, {"PATH", "/usr/bin:/bin"}}), recorder, groups);
  ASSERT_TRUE(client);
  auto initialized = client->initialize();
  ASSERT_TRUE(initialized) << initialized.error();
  EXPECT_EQ(client->protocol_version(), "2025-11-25");
  EXPECT_TRUE(client->has_tools());
  // Its change notice follows the handshake at once.
  EXPECT_TRUE(recorder.wait_event("tools_changed"));

  auto tools = client->list_tools();
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->size(), 13u);
  expect_main_tools(names_of(*tools));

  call_tools(*client);
  auto env = client->call_tool("get-env", json::object(), 30s);
  ASSERT_TRUE(env);
  EXPECT_EQ(json::parse(env->text), (json{{"FOO", "bar"}, {"PATH", "/usr/bin:/bin"}}));

  // The stopped operation keeps it busy, so close ends it after its grace time.
  const int pid = static_cast<int>(*client->transport()->pid());
  client->transport()->close();
  EXPECT_TRUE(client->transport()->exit_report());
  EXPECT_TRUE(test::wait_group_gone(pid));
}

TEST_F(ReferenceServerTest, OverHttp) {
  test::FakeService server(test::reference_http_server());
  const std::string url = server.origin() + "/mcp";
  std::optional<std::string> session;
  {
    auto client = test::open_client(HttpLaunchSpec{url, {}}, recorder, groups);
    ASSERT_TRUE(client);
    auto initialized = client->initialize();
    ASSERT_TRUE(initialized) << initialized.error();
    EXPECT_EQ(client->protocol_version(), "2025-11-25");
    EXPECT_EQ(client->transport()->pid(), std::nullopt);
    // Its change notice goes to a stream this client never opens, so the first
    // list may come before the tools that the handshake adds; later ones have them.
    auto first = client->list_tools();
    ASSERT_TRUE(first);
    expect_main_tools(names_of(*first));
    call_tools(*client);
    auto later = client->list_tools();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->size(), 13u);

    session = std::dynamic_pointer_cast<HttpTransport>(client->transport())->session_id();
    ASSERT_TRUE(session);
  }
  // Releasing the client ended the session; every thread is gone once the DELETE is done.
  ASSERT_TRUE(test::wait_thread_count(threads_at_start));
  auto http = HttpClient::create({"test", 10s});
  ASSERT_TRUE(http);
  HttpRequest ping("POST", url, 10s);
  ping.headers = {"Accept: application/json, text/event-stream", "Content-Type: application/json",
                  "Mcp-Session-Id: " + *session};
  ping.body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  auto reply = (*http)->fetch(std::move(ping));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400u);
}

}  // namespace
}  // namespace vexlo
