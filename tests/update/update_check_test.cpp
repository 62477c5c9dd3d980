// update_check against the fake service over HTTPS with throw-away keys:
// the reply, the pending release, and every failure's code.
#include <gtest/gtest.h>

#include "api/api_state.h"
#include "app/setup.h"
#include "command/managed.h"
#include "platform/credentials.h"
#include "support/update_fixture.h"
#include "update/update_state.h"

namespace vexlo::test {
namespace {

class UpdateCheck : public ::testing::Test {
 protected:
  // Goes through the app's update_check command, as the page would.
  json check() { return bed.app.call("update_check"); }
  // The shared update state that checks fill in and installs read.
  UpdateState& state() { return *bed.app.managed().update; }
  json error(const char* code, const std::string& message) { return {{"code", code}, {"message", message}}; }
  UpdateBed bed;
};

TEST_F(UpdateCheck, NewerReleaseIsDescribedAndKept) {
  // 0.5.0-beta.1 is a pre-release yet still above the app's 0.4.0, so it is reported and kept as
  // pending.
  bed.manifest({{"version", "0.5.0-beta.1"},
                {"notes", "Faster **start**."},
                {"pub_date", "2025-06-01T10:00:00.5+03:00"},
                {"platforms", {{"linux-x86_64", {{"url", bed.url("/dl/app.bin")}, {"signature", "c2ln"}}}}}});
  EXPECT_EQ(ok_value(check()), (json{{"available", true},
                                     {"currentVersion", "0.4.0"},
                                     {"version", "0.5.0-beta.1"},
                                     {"notes", "Faster **start**."},
                                     {"date", "2025-06-01T10:00:00.5+03:00"},
                                     {"canInstall", false}}));
  const auto pending = state().pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->url, bed.url("/dl/app.bin"));
  // Only the last request is inspected. It must ask for JSON and send no accept-encoding header.
  const json request = bed.service.requests().back();
  EXPECT_EQ(request["method"], "GET");
  EXPECT_EQ(request["path"], "/downloads/latest.json");
  EXPECT_EQ(request["headers"]["accept"], "application/json");
  EXPECT_FALSE(request["headers"].contains("accept-encoding"));
}

// UpdateInfo reaches the page in its documented member order, inside an
// envelope in byte order.
TEST_F(UpdateCheck, UpdateInfoKeepsItsMemberOrderOnTheWire) {
  bed.manifest({{"version", "0.5.0"},
                {"notes", "N"},
                {"pub_date", "2025-06-01"},
                {"platforms", {{"linux-x86_64", {{"url", bed.url("/dl/app.bin")}, {"signature", "c2ln"}}}}}});
  // send and wait are used instead of call so that the raw lines the host received can be searched
  // for this reply's exact text.
  const std::int64_t id = bed.app.send("update_check");
  ok_value(bed.app.wait(id));
  // Only lines of this id's reply count. The expected text fixes both the envelope order and
  // UpdateInfo's member order.
  const std::string prefix = R"({"id":)" + std::to_string(id) + R"(,"kind":"reply",)";
  std::vector<std::string> replies;
  for (const auto& line : bed.app.host().lines()) {
    if (line.starts_with(prefix)) replies.push_back(line);
  }
  EXPECT_EQ(replies,
            std::vector<std::string>{prefix + R"("ok":true,"value":{"available":true,"currentVersion":"0.4.0",)"
                                              R"("version":"0.5.0","notes":"N","date":"2025-06-01",)"
                                              R"("canInstall":false}})"});
}

TEST_F(UpdateCheck, SameVersionEmptiesThePendingRelease) {
  bed.manifest(UpdateBed::release("0.5.0", bed.url("/dl/app.bin"), "c2ln"));
  ASSERT_EQ(ok_value(check())["available"], true);
  // An equal version gives available false with null fields and clears the pending release.
  // Install then answers no_update.
  bed.manifest({{"version", "0.4.0"}, {"notes", "Same."}, {"pub_date", "2025-01-01"}});
  EXPECT_EQ(ok_value(check()), (json{{"available", false},
                                     {"currentVersion", "0.4.0"},
                                     {"version", nullptr},
                                     {"notes", nullptr},
                                     {"date", nullptr},
                                     {"canInstall", false}}));
  EXPECT_FALSE(state().pending());
  EXPECT_EQ(err_value(bed.app.call("update_install", {{"onEvent", {{"__channel", 1}}}})),
            error("no_update", "No update to install. Check for updates first."));
}

TEST_F(UpdateCheck, FailuresByCode) {
  const std::string manifest = "/downloads/latest.json";
  const json valid = UpdateBed::release("0.5.0", bed.url("/dl/app.bin"), "c2ln");
  auto redirect = [&](const std::string& from, const std::string& to) {
    return json{{"path", from}, {"status", 302}, {"headers", {{"location", to}}}};
  };
  // The chain runs from the manifest path to /r1, then /r1 to /r2, and on to /r6: six hops.
  json chain = json::array();
  for (int i = 0; i < 6; ++i)
    chain.push_back(redirect(i == 0 ? manifest : "/r" + std::to_string(i), "/r" + std::to_string(i + 1)));
  struct Case {
    const char* name;
    json script;
    std::string code;
  };
  // Body and shape problems give "manifest", HTTP error statuses "unavailable", a redirect to http
  // "insecure", and transport failures "network". The oversized body is a little past 1,048,576
  // bytes.
  const Case cases[] = {
      {"a body that is not JSON", {{"path", manifest}, {"body", "{"}}, "manifest"},
      {"JSON that is not a manifest", {{"path", manifest}, {"body", json::array({1})}}, "manifest"},
      {"a version that is not semantic", {{"path", manifest}, {"body", {{"version", "5"}}}}, "manifest"},
      {"no entry for the platform", {{"path", manifest}, {"body", {{"version", "0.5.0"}}}}, "manifest"},
      {"nesting too deep", {{"path", manifest}, {"body", std::string(200, '[') + std::string(200, ']')}}, "manifest"},
      {"over 1 MiB", {{"path", manifest}, {"body", "{\"notes\":\"" + std::string(1'048'576, 'x') + "\"}"}}, "manifest"},
      {"not found", {{"path", manifest}, {"status", 404}, {"body", {{"error", "not_found"}}}}, "unavailable"},
      {"a server error", {{"path", manifest}, {"status", 503}}, "unavailable"},
      {"a redirect to plain http", redirect(manifest, "http://127.0.0.1:" + std::to_string(bed.service.port()) + "/m"),
       "insecure"},
      {"six redirects", chain, "network"},
      {"a reset connection", {{"path", manifest}, {"reset", true}, {"repeat", 2}}, "network"},
  };
  for (const auto& c : cases) {
    // The script is cleared before each case so no earlier reply answers it.
    bed.service.control("clear");
    bed.service.script(c.script);
    const json e = err_value(check());
    EXPECT_EQ(e["code"], c.code) << c.name << ": " << e.dump();
    // Besides the code, every failure must carry a non-empty message.
    EXPECT_TRUE(e["message"].is_string() && !e["message"].get<std::string>().empty()) << c.name;
  }

  // Five redirects are followed, each hop over https.
  bed.service.control("clear");
  // Five hops /r1 to /r5, then /r5 serves the manifest. Five redirects succeed where six failed
  // above.
  for (int i = 0; i < 5; ++i)
    bed.service.script(redirect(i == 0 ? manifest : "/r" + std::to_string(i), "/r" + std::to_string(i + 1)));
  bed.service.script({{"path", "/r5"}, {"body", valid}});
  EXPECT_EQ(ok_value(check())["version"], "0.5.0");
}

TEST_F(UpdateCheck, AddressesAndPeers) {
  UpdateSettings s = bed.settings();
  // A plain-http address is refused before anything is sent.
  s.manifest_url = "http://127.0.0.1:" + std::to_string(bed.service.port()) + "/downloads/latest.json";
  bed.use(s);
  EXPECT_EQ(err_value(check()),
            error("insecure", "The configured updater endpoint must use a secure protocol like `https`."));
  // An unparseable address is a manifest failure, not a network one. Neither address caused a
  // request.
  s.manifest_url = "not a url";
  bed.use(s);
  EXPECT_EQ(err_value(check())["code"], "manifest");
  EXPECT_TRUE(bed.service.requests().empty());

  // A server whose certificate no trusted authority signed.
  s = bed.settings();
  // Without the extra authority the service's certificate is not trusted. The check fails as
  // network, and no request is recorded.
  s.extra_ca_pem.clear();
  bed.use(s);
  bed.manifest(UpdateBed::release("0.5.0", bed.url("/dl/app.bin"), "c2ln"));
  EXPECT_EQ(err_value(check())["code"], "network");
  EXPECT_TRUE(bed.service.requests().empty());

  // A server that is not running.
  s = bed.settings();
  {
    // The service is destroyed when the block ends, leaving the origin of a stopped service.
    FakeService stopped((bed.keys.dir() / "server.pem").string(), (bed.keys.dir() / "server.key").string());
    s.manifest_url = stopped.origin() + "/downloads/latest.json";
  }
  bed.use(s);
  EXPECT_EQ(err_value(check())["code"], "network");
}

TEST_F(UpdateCheck, FailedCheckKeepsTheEarlierRelease) {
  bed.manifest(UpdateBed::release("0.5.0", bed.url("/dl/app.bin"), "c2ln"));
  ASSERT_EQ(ok_value(check())["available"], true);
  // A 500 fails the check as unavailable, but the release from the earlier successful check stays
  // pending.
  bed.service.script({{"path", "/downloads/latest.json"}, {"status", 500}});
  EXPECT_EQ(err_value(check())["code"], "unavailable");
  ASSERT_TRUE(state().pending());
  EXPECT_EQ(state().pending()->version, "0.5.0");
}

TEST_F(UpdateCheck, BusyWhileInstalling) {
  bed.manifest(UpdateBed::release("0.5.0", bed.url("/dl/app.bin"), "c2ln"));
  ASSERT_EQ(ok_value(check())["available"], true);
  // The flag is set directly on the shared state and cleared at the end so the fixture finishes
  // normally. The busy check sends nothing and keeps the pending release.
  state().installing = true;
  // The recorded requests are reset here so that the empty list below concerns only the busy
  // check.
  bed.service.reset();
  EXPECT_EQ(err_value(check()), error("busy", "An update is being installed."));
  EXPECT_TRUE(bed.service.requests().empty());
  EXPECT_EQ(state().pending()->version, "0.5.0");
  state().installing = false;
}

// The manifest comes from the configuration only: neither server.json nor
// VEXLO_API_URL moves it, while they do move the service proxy.
TEST(UpdateOrigin, ServiceAddressDoesNotMoveTheManifest) {
  const std::string shipped = "https://api.vexlo.app/downloads/latest.json";
  // A second service ready to answer ten manifest requests. Any request the updater sent it would
  // show up in other.requests() at the end.
  FakeService other;
  other.script({{"path", "/downloads/latest.json"},
                {"body", UpdateBed::release("0.5.0", "https://x/a", "c2ln")},
                {"repeat", 10}});
  {
    TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    ScopedEnv config_home("XDG_CONFIG_HOME", (dir.path() / "config").string());
    ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
    // server.json in the data directory names the other origin. The API base follows it, but the
    // manifest address stays the shipped one.
    write_file(dir.path() / "data" / "app.vexlo.desktop" / "server.json", json{{"base", other.origin()}}.dump());
    SetupOptions options;
    options.args = {"vexlo-test"};
    options.credentials = std::make_shared<platform::MemoryCredentialStore>();
    auto managed = setup_app(options);
    ASSERT_TRUE(managed) << managed.error();
    EXPECT_EQ((*managed)->api->current_base(), other.origin());
    EXPECT_EQ((*managed)->update->settings().manifest_url, shipped);
  }
  // The environment variable moves the service proxy for every app built below, including the
  // bed's.
  ScopedEnv env("VEXLO_API_URL", other.origin());
  {
    TestApp app;
    EXPECT_EQ(ok_value(app.call("server_get"))["base"], other.origin());
    EXPECT_EQ(app.managed().update->settings().manifest_url, shipped);
  }
  // With a release behind the proxy's origin, the updater still asks only
  // its own address.
  UpdateBed bed;
  EXPECT_EQ(ok_value(bed.app.call("server_get"))["base"], other.origin());
  // The bed's own service answers 404, so the check fails as unavailable even though the other
  // origin holds a newer release.
  bed.service.script({{"path", "/downloads/latest.json"}, {"status", 404}});
  EXPECT_EQ(err_value(bed.app.call("update_check"))["code"], "unavailable");
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace vexlo::test
