// The credential store on a real Secret Service. Needs a session bus with an
// unlocked keyring: scripts/suites/30-secret-service starts gnome-keyring
// under dbus-run-session and sets VEXLO_SECRET_SERVICE_TEST=1. Elsewhere the
// test is skipped, so that no test ever touches the user's own keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "api/api_state.h"
#include "api/http_client.h"
#include "api/token_store.h"
#include "mcp/mcp_manager.h"
#include "platform/credentials.h"
#include "support/fake_service.h"
#include "support/mcp_driver.h"

namespace vexlo::platform {
namespace {

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = std::getenv("VEXLO_SECRET_SERVICE_TEST");
    if (flag == nullptr || std::string(flag) != "1") GTEST_SKIP() << "no test keyring (run by its suite script)";
    service = "vexlo-test-" + std::to_string(std::random_device{}());
  }
  std::shared_ptr<CredentialStore> store = make_secret_service_store();
  std::string service;
};

TEST_F(SecretService, WriteReadReplaceRemove) {
  ASSERT_TRUE(store->open()) << store->open().error();
  auto missing = store->read(service, "api-token");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(store->remove(service, "api-token"), false);

  ASSERT_TRUE(store->write(service, "api-token", "tök-1", {{"origin", "https://a.example.com"}}));
  auto read = store->read(service, "api-token");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->secret, "tök-1");
  EXPECT_EQ((*read)->attributes, (CredentialAttributes{{"origin", "https://a.example.com"}}));

  // Another user of the same service is a separate entry.
  ASSERT_TRUE(store->write(service, "mcp:server:KEY", "s3cret", {}));
  // Replacing with other extra attributes leaves one entry.
  ASSERT_TRUE(store->write(service, "api-token", "tok-2", {{"origin", "https://b.example.com"}}));
  read = store->read(service, "api-token");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->secret, "tok-2");
  EXPECT_EQ((*read)->attributes.at("origin"), "https://b.example.com");

  EXPECT_EQ(store->remove(service, "api-token"), true);
  read = store->read(service, "api-token");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
  auto other = store->read(service, "mcp:server:KEY");
  ASSERT_TRUE(other && *other);
  EXPECT_EQ((*other)->secret, "s3cret");
  EXPECT_EQ(store->remove(service, "mcp:server:KEY"), true);
}

// The sign-in token through the real store: written with its origin, read
// back after the cache is gone, removed.
TEST_F(SecretService, TokenRoundTrip) {
  auto client = HttpClient::create({"test", std::chrono::seconds(5)});
  ASSERT_TRUE(client);
  ApiState api(service, *client, "https://a.example.com", false, store);
  ASSERT_TRUE(store_token(api, "tok-real", "https://a.example.com"));
  EXPECT_EQ(current_token(api, "https://a.example.com"), "tok-real");
  api.set_base("https://b.example.com");
  EXPECT_EQ(current_token(api, "https://b.example.com"), std::nullopt);
  auto gone = store->read(service, "api-token");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  ASSERT_TRUE(store_token(api, "tok-b", "https://b.example.com"));
  EXPECT_TRUE(has_token(api));
  delete_token(api);
  EXPECT_FALSE(has_token(api));
}

// MCP secrets through the real store: written under their entry names, found
// by the overview's existence question (no unlock, no loading), resolved
// for a launch, deleted.
TEST_F(SecretService, McpSecretsRoundTrip) {
  McpManagerOptions options;
  options.secrets = store;
  options.service_name = service;
  auto mcp = McpManager::create(std::move(options));
  const std::string key = "p:p0123456789abcdef:docs";
  EXPECT_FALSE(mcp->is_secret_set(key, "Authorization"));
  ASSERT_TRUE(mcp->set_secret(key, "Authorization", "Bearer tök"));
  EXPECT_TRUE(mcp->is_secret_set(key, "Authorization"));
  EXPECT_FALSE(mcp->is_secret_set(key, "authorization"));
  auto raw = store->read(service, secret_entry_name(key, "Authorization"));
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ((*raw)->secret, "Bearer tök");
  EXPECT_EQ(mcp->resolve_file_value(key, "Authorization", {FileValue::Kind::placeholder, "TOKEN"}), "Bearer tök");
  mcp->delete_secret(key, "Authorization");
  mcp->delete_secret(key, "Authorization");  // gone already: nothing to report
  EXPECT_FALSE(mcp->is_secret_set(key, "Authorization"));
  EXPECT_EQ(mcp->get_secret(key, "Authorization"), std::nullopt);
}

// mcp_secret_set through vexlo-driver on the real store: the value reaches
// the fake HTTP server as the header it is for.
TEST_F(SecretService, McpSecretSetReachesTheServerAsAHeader) {
  test::FakeService http(test::FakeService::Fixture{"fake_mcp_http.py", ""});
  test::McpDriver d(std::nullopt, {});
  d.save_server({{"name", "web"},
                 {"transport", {{"kind", "http"}, {"url", http.origin() + "/mcp"}, {"headerKeys", {"X-Api-Key"}}}}});
  d.ok("mcp_secret_set", {{"project", nullptr}, {"key", "u:web"}, {"name", "X-Api-Key"}, {"value", "from-keyring"}});
  EXPECT_EQ(d.ok("mcp_ensure", {{"waitMs", 15'000}})["servers"][0]["status"], "connected");
  bool sent = false;
  for (const auto& r : http.requests()) sent = sent || r["headers"].value("x-api-key", "") == "from-keyring";
  EXPECT_TRUE(sent);
  d.ok("mcp_secret_set", {{"project", nullptr}, {"key", "u:web"}, {"name", "X-Api-Key"}, {"value", ""}});
  EXPECT_EQ(d.server("u:web")["secrets"][0]["set"], false);
}

// Without a reachable session bus every operation fails with the store's
// text; nothing falls back to a file.
TEST(SecretServiceMissing, FailsWithTheStoreText) {
  const char* flag = std::getenv("VEXLO_SECRET_SERVICE_TEST");
  if (flag != nullptr && std::string(flag) == "1") GTEST_SKIP() << "a test keyring is running";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-test-bus", 1);
  auto store = make_secret_service_store();
  auto opened = store->open();
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
  EXPECT_FALSE(store->write("vexlo-test", "u", "s", {}));
  EXPECT_FALSE(store->read("vexlo-test", "u"));
  auto client = HttpClient::create({"test", std::chrono::seconds(5)});
  ASSERT_TRUE(client);
  ApiState api("vexlo-test", *client, "https://a.example.com", false, store);
  auto entry = token_store_entry(api);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(), "Kimlik deposu açılamadı: " + opened.error());
  EXPECT_FALSE(has_token(api));
  delete_token(api);
}

}  // namespace
}  // namespace vexlo::platform
