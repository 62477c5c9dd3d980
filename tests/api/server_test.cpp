// The service origin at start (environment, server.json, default) and the
// commands server_get and server_set.
#include <gtest/gtest.h>

#include "api/api_state.h"
#include "api/service_setup.h"
#include "api/token_store.h"
#include "proxy_app.h"
#include "support/test_env.h"

namespace vexlo::test {
namespace {

// The fallback origin when neither the environment nor server.json supplies a valid one.
constexpr const char* default_origin = "https://api.vexlo.app";

// The value that server_get and a successful server_set return.
json info(const std::string& base, bool from_env) {
  return {{"base", base}, {"defaultBase", default_origin}, {"fromEnv", from_env}};
}

// The origin set-up chooses from VEXLO_API_URL and server.json.
TEST(ServiceOrigin, ChosenAtStart) {
  // A nullopt env means the variable is unset; a nullopt server_json means there is no file.
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> server_json;
    std::string base;
    bool from_env;
  };
  // A valid VEXLO_API_URL wins over the file, with from_env true. A refused environment value (a
  // path, no scheme, an invalid byte) is ignored, and the file or the default is used with
  // from_env false. A file that lacks a string base, holds a refused base, does not parse or is
  // null gives the default.
  const Case cases[] = {
      {std::nullopt, std::nullopt, default_origin, false},
      {std::nullopt, R"({"base":"https://Self.Example.com:443/"})", "https://self.example.com", false},
      {std::nullopt, R"({"base":42})", default_origin, false},
      {std::nullopt, R"({"base":"http://10.0.0.5"})", default_origin, false},
      {std::nullopt, R"({"other":"https://self.example.com"})", default_origin, false},
      {std::nullopt, R"(not json)", default_origin, false},
      {std::nullopt, R"(null)", default_origin, false},
      {std::nullopt, R"({"base":"https://self.example.com","port":1e999})", default_origin, false},
      {"https://env.example.com", R"({"base":"https://self.example.com"})", "https://env.example.com", true},
      {"http://localhost:8080/", std::nullopt, "http://localhost:8080", true},
      {"https://env.example.com/with/path", R"({"base":"https://self.example.com"})", "https://self.example.com",
       false},
      {"nonsense", std::nullopt, default_origin, false},
      {std::string("https://\xff.example.com"), std::nullopt, default_origin, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.server_json) write_file(dir / "server.json", *c.server_json);
    std::optional<ScopedEnv> env;
    ::unsetenv("VEXLO_API_URL");
    if (c.env) env.emplace("VEXLO_API_URL", *c.env);
    const ServiceOrigin origin = choose_service_origin(dir.path());
    EXPECT_EQ(origin.base, c.base) << c.env.value_or("-") << " / " << c.server_json.value_or("-");
    EXPECT_EQ(origin.from_env, c.from_env) << c.env.value_or("-") << " / " << c.server_json.value_or("-");
    // Nothing is rewritten at start.
    if (c.server_json) {
      // Choosing the origin only reads: the file keeps its exact bytes even when its base would
      // normalise differently.
      EXPECT_EQ(read_file(dir / "server.json"), *c.server_json);
    }
  }
  ::unsetenv("VEXLO_API_URL");
}

TEST(ServiceOrigin, EnvironmentOriginCannotBeChanged) {
  // The lambda limits the variable to the construction of TestApp. The checks below show the app
  // keeps the origin and fromEnv it read then.
  TestApp app = [] {
    ScopedEnv env("VEXLO_API_URL", "http://127.0.0.1:9");
    return TestApp();
  }();
  // Every form of base, including null and empty, gets the same refusal, and no server.json is
  // written.
  for (const json& base : {json(nullptr), json("https://other.example.com"), json("")}) {
    EXPECT_EQ(err_value(app.call("server_set", {{"base", base}})),
              "Sunucu adresi VEXLO_API_URL ortam değişkeniyle belirlenmiş.");
  }
  EXPECT_EQ(ok_value(app.call("server_get")), info("http://127.0.0.1:9", true));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "server.json"));
}

class ServerSet : public ::testing::Test {
 protected:
  ServerSet() { ::unsetenv("VEXLO_API_URL"); }
  ProxyApp proxy;
  // The raw file text is returned, so the tests compare the exact serialisation.
  std::string server_json() { return read_file(proxy.app.data_dir() / "server.json"); }
  // Stores a token bound to the current base and confirms auth_has_token is true. Each test then
  // checks whether server_set kept or dropped it.
  void store_token() {
    ASSERT_TRUE(vexlo::store_token(proxy.api(), "tok", proxy.api().current_base()));
    ASSERT_EQ(ok_value(proxy.call("auth_has_token")), true);
  }
};

TEST_F(ServerSet, NullOnAFreshInstallStoresNullAndKeepsTheToken) {
  proxy.use_origin(default_origin);
  store_token();
  // Null on the default origin writes the literal "null" and keeps the token. An empty argument
  // object and a blank base behave the same.
  EXPECT_EQ(proxy.ok("server_set", {{"base", nullptr}}), info(default_origin, false));
  EXPECT_EQ(server_json(), "null");
  EXPECT_EQ(proxy.ok("auth_has_token"), true);
  EXPECT_EQ(proxy.ok("server_set", json::object()), info(default_origin, false));
  EXPECT_EQ(proxy.ok("server_set", {{"base", "   "}}), info(default_origin, false));
}

TEST_F(ServerSet, SameOriginRewritesTheFileAndKeepsTheToken) {
  proxy.use_origin("https://self.example.com");
  store_token();
  // A base that normalises to the current origin still rewrites the file in normalised form, and
  // recreates it after removal. The token stays.
  EXPECT_EQ(proxy.ok("server_set", {{"base", "  https://SELF.example.com:443/ "}}),
            info("https://self.example.com", false));
  EXPECT_EQ(server_json(), R"({"base":"https://self.example.com"})");
  std::filesystem::remove(proxy.app.data_dir() / "server.json");
  EXPECT_EQ(proxy.ok("server_set", {{"base", "https://self.example.com"}}), info("https://self.example.com", false));
  EXPECT_EQ(server_json(), R"({"base":"https://self.example.com"})");
  EXPECT_EQ(proxy.ok("auth_has_token"), true);
}

TEST_F(ServerSet, AnotherOriginDropsTheToken) {
  store_token();
  // Changing the origin drops the token from the store as well, leaving it empty.
  EXPECT_EQ(proxy.ok("server_set", {{"base", "https://other.example.com"}}), info("https://other.example.com", false));
  EXPECT_EQ(proxy.ok("auth_has_token"), false);
  EXPECT_EQ(proxy.store->size(), 0u);
  // The default written out in full is stored as null.
  EXPECT_EQ(proxy.ok("server_set", {{"base", "HTTPS://api.vexlo.app/"}}), info(default_origin, false));
  EXPECT_EQ(server_json(), "null");
}

TEST_F(ServerSet, RefusalsChangeNothing) {
  const std::string before = proxy.api().current_base();
  store_token();
  // Refusals return validate_origin's messages and leave the base, the token and the file
  // untouched.
  EXPECT_EQ(err_value(proxy.call("server_set", {{"base", "http://192.168.0.2:8080"}})),
            "Yerel adresler dışında yalnızca https kabul edilir.");
  EXPECT_EQ(err_value(proxy.call("server_set", {{"base", "https://x.example.com/api?q"}})),
            "Adres kullanıcı bilgisi, sorgu veya parça içeremez.");
  EXPECT_EQ(proxy.api().current_base(), before);
  EXPECT_EQ(proxy.ok("auth_has_token"), true);
  EXPECT_FALSE(std::filesystem::exists(proxy.app.data_dir() / "server.json"));
  // A wrong argument type is refused by the command layer.
  EXPECT_EQ(err_value(proxy.call("server_set", {{"base", 5}})),
            "invalid args `base` for command `server_set`: invalid type: integer `5`, expected a string");
}

TEST_F(ServerSet, AFailedWriteLeavesTheOriginAndTheToken) {
  const std::string before = proxy.api().current_base();
  store_token();
  // A folder where the document should be makes the write fail.
  std::filesystem::create_directories(proxy.app.data_dir() / "server.json" / "x");
  const json error = err_value(proxy.call("server_set", {{"base", "https://other.example.com"}}));
  EXPECT_TRUE(error.get<std::string>().starts_with("Yazılamadı: ")) << error;
  // The origin and the token are unchanged after the failed write, so the write must come before
  // both the switch and the token drop.
  EXPECT_EQ(proxy.api().current_base(), before);
  EXPECT_EQ(proxy.ok("auth_has_token"), true);
}

// A server.json that does not parse holds no origin anyone can use, and the
// one the user chooses now is the whole of what it is for: the choice is
// stored, the damaged file kept aside beside it.
TEST_F(ServerSet, ADamagedFileIsKeptAsideByTheNextChoice) {
  const auto file = proxy.app.data_dir() / "server.json";
  // The trailing comma makes the file fail to parse.
  write_file(file, "{\"base\":\"https://self.example.com\",}");
  EXPECT_EQ(proxy.ok("server_set", {{"base", "https://other.example.com"}}), info("https://other.example.com", false));
  EXPECT_EQ(server_json(), R"({"base":"https://other.example.com"})");
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(proxy.app.data_dir())) {
    // The set-aside copy has a name beginning "server.json.invalid-". Exactly one must exist,
    // holding the damaged bytes.
    if (!entry.path().filename().string().starts_with("server.json.invalid-")) continue;
    ++aside;
    EXPECT_EQ(read_file(entry.path()), "{\"base\":\"https://self.example.com\",}");
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace vexlo::test
