// Sign-in, sign-out and the token store against the fake service.
#include <gtest/gtest.h>

#include "api/api_state.h"
#include "api/token_store.h"
#include "proxy_app.h"

namespace vexlo::test {
namespace {

json login(ProxyApp& p, const std::string& email, const std::string& password) {
  return p.call("auth_login", {{"email", email}, {"password", password}});
}

json last_request(ProxyApp& p) { return p.service.requests().back(); }

TEST(AuthLogin, StoresTheTokenAndNeverAnswersIt) {
  ProxyApp p;
  EXPECT_EQ(p.ok("auth_has_token"), false);
  const json r = ok_value(login(p, "  user@example.com\t", "secret"));
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["body"]["user"]["email"], "user@example.com");
  EXPECT_FALSE(r["body"].contains("token"));
  // The e-mail is trimmed, the password sent as it is, without a token.
  const json req = last_request(p);
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], "/api/auth/token");
  EXPECT_EQ(json::parse(req["body"].get<std::string>()), json({{"email", "user@example.com"}, {"password", "secret"}}));
  EXPECT_EQ(req["headers"]["content-type"], "application/json");
  EXPECT_EQ(req["headers"]["user-agent"], "VexloDesktop/0.4.0 (Linux)");
  EXPECT_FALSE(req["headers"].contains("authorization"));

  // The token sits in the store with the origin that issued it, and in the cache.
  auto stored = p.store->read("app.vexlo.desktop", "api-token");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->secret, "tok-1");
  EXPECT_EQ((*stored)->attributes.at("origin"), p.service.origin());
  // Answered from the cache: the store is not read again.
  p.store->set_unreachable("gone");
  EXPECT_EQ(p.ok("auth_has_token"), true);
  p.store->set_unreachable(std::nullopt);

  // A login while signed in still sends no token.
  ASSERT_EQ(ok_value(login(p, "user@example.com", "secret"))["status"], 200);
  EXPECT_FALSE(last_request(p)["headers"].contains("authorization"));
}

TEST(AuthLogin, EmailCountsUntrimmedBytesPasswordCountsCharacters) {
  ProxyApp p;
  const std::string email_320 = std::string(308, 'a') + "@example.com";
  ASSERT_EQ(email_320.size(), 320u);
  EXPECT_EQ(ok_value(login(p, email_320, "secret"))["status"], 200);
  EXPECT_EQ(err_value(login(p, email_320 + "a", "secret")), "Geçersiz giriş.");
  // 318 bytes in blanks that make it 322.
  EXPECT_EQ(err_value(login(p, "  " + email_320.substr(2) + "  ", "secret")), "Geçersiz giriş.");
  // The password counts characters: 200 "ğ" (400 bytes) and 200 four-byte
  // characters go out; a 201st character of either width is refused.
  const auto repeat = [](std::string_view piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += piece;
    return text;
  };
  for (const std::string_view piece : {"a", "ğ", "😀"}) {
    const std::string password = repeat(piece, 200);
    EXPECT_EQ(ok_value(login(p, "user@example.com", password))["status"], 401) << piece;
    EXPECT_EQ(json::parse(last_request(p)["body"].get<std::string>())["password"], password) << piece;
    EXPECT_EQ(err_value(login(p, "user@example.com", password + std::string(piece))), "Geçersiz giriş.") << piece;
  }
  // Empty values are sent unchanged.
  const std::size_t before = p.service.requests().size();
  EXPECT_EQ(ok_value(login(p, "", ""))["status"], 401);
  EXPECT_EQ(p.service.requests().size(), before + 1);
}

TEST(AuthLogin, RefusedAndMalformedReplies) {
  ProxyApp p;
  // A refusal passes through; a token in it still never reaches the page.
  p.service.script(
      {{"path", "/api/auth/token"}, {"status", 403}, {"body", {{"error", {{"code", "locked"}}}, {"token", "leak"}}}});
  EXPECT_EQ(ok_value(login(p, "a@b.c", "secret")),
            json({{"status", 403}, {"body", {{"error", {{"code", "locked"}}}}}}));
  EXPECT_EQ(p.ok("auth_has_token"), false);

  const json invalid = {{"status", 502}, {"body", {{"error", {{"code", "invalid_response"}}}}}};
  for (const json& body :
       {json({{"token", ""}}), json({{"token", 5}}), json({{"user", "x"}}), json::array({1}), json("tok")}) {
    p.service.script({{"path", "/api/auth/token"}, {"status", 200}, {"body", body}});
    EXPECT_EQ(ok_value(login(p, "a@b.c", "secret")), invalid) << body;
  }
  p.service.script({{"path", "/api/auth/token"},
                    {"status", 200},
                    {"body", "<html>ok</html>"},
                    {"headers", {{"content-type", "text/html"}}}});
  EXPECT_EQ(ok_value(login(p, "a@b.c", "secret")), invalid);
  EXPECT_EQ(p.store->size(), 0u);
  EXPECT_EQ(p.ok("auth_has_token"), false);
}

TEST(AuthLogin, CredentialStoreFailures) {
  ProxyApp p;
  p.store->set_unreachable("no secret service");
  EXPECT_EQ(
      ok_value(login(p, "a@b.c", "secret")),
      json({{"status", 500},
            {"body",
             {{"error", {{"code", "keyring_failed"}, {"message", "Kimlik deposu açılamadı: no secret service"}}}}}}));
  p.store->set_unreachable(std::nullopt);
  p.store->set_write_failure("locked");
  EXPECT_EQ(
      ok_value(login(p, "a@b.c", "secret")),
      json({{"status", 500},
            {"body",
             {{"error", {{"code", "keyring_failed"}, {"message", "Token kimlik deposuna yazılamadı: locked"}}}}}}));
  EXPECT_EQ(p.ok("auth_has_token"), false);
}

TEST(AuthLogin, NetworkFailures) {
  ProxyApp p;
  const json offline = {{"status", 0}, {"body", {{"error", {{"code", "offline"}}}}}};
  p.service.script({{"path", "/api/auth/token"}, {"reset", true}, {"repeat", 2}});
  EXPECT_EQ(ok_value(login(p, "a@b.c", "secret")), offline);
  p.service.control("clear");

  ApiLimits limits = test_limits();
  limits.login = std::chrono::milliseconds(800);
  p.use_origin(p.service.origin(), limits);
  p.service.script({{"path", "/api/auth/token"}, {"delay_ms", 5000}, {"status", 200}, {"body", {{"token", "t"}}}});
  EXPECT_EQ(ok_value(login(p, "a@b.c", "secret")), json({{"status", 0}, {"body", {{"error", {{"code", "timeout"}}}}}}));
  EXPECT_EQ(p.ok("auth_has_token"), false);

  p.use_origin("http://127.0.0.1:9");  // nothing listens there
  EXPECT_EQ(ok_value(login(p, "a@b.c", "secret")), offline);
}

TEST(AuthLogout, Outcomes) {
  ProxyApp p;
  // Without a token nothing is sent.
  EXPECT_EQ(p.ok("auth_logout"), false);
  EXPECT_TRUE(p.service.requests().empty());

  p.sign_in();
  p.service.control("options", {{"clearLocalChats", true}});
  EXPECT_EQ(p.ok("auth_logout"), true);
  const json req = last_request(p);
  EXPECT_EQ(req["path"], "/api/auth/logout");
  EXPECT_EQ(req["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(req["body"], "");
  EXPECT_FALSE(req["headers"].contains("content-type"));
  EXPECT_EQ(p.ok("auth_has_token"), false);
  EXPECT_EQ(p.store->size(), 0u);

  struct Case {
    json reply;
    bool expected;
  };
  const Case cases[] = {
      {{{"status", 200}, {"body", {{"clearLocalChats", false}}}}, false},
      {{{"status", 201}, {"body", {{"clearLocalChats", true}}}}, true},
      {{{"status", 200}, {"body", {{"clearLocalChats", "yes"}}}}, false},
      {{{"status", 200}, {"body", {{"clearLocalChats", 1}}}}, false},
      {{{"status", 500}, {"body", {{"clearLocalChats", true}}}}, false},
      {{{"status", 200}, {"body", "not json"}}, false},
      // A reset on a reused connection is retried once by the client.
      {{{"reset", true}, {"repeat", 2}}, false},
  };
  for (const auto& c : cases) {
    p.sign_in();
    json script = c.reply;
    script["path"] = "/api/auth/logout";
    p.service.script(script);
    EXPECT_EQ(p.ok("auth_logout"), c.expected) << c.reply;
    EXPECT_EQ(p.ok("auth_has_token"), false) << c.reply;
  }
}

TEST(AuthLogout, UnreachableServiceStillEndsTheSignIn) {
  ProxyApp p;
  p.sign_in();
  ApiLimits limits = test_limits();
  limits.logout = std::chrono::milliseconds(800);
  p.use_origin(p.service.origin(), limits);
  p.service.script({{"path", "/api/auth/logout"}, {"delay_ms", 5000}, {"status", 200}});
  // The service's 200 after 5 s would say true: false is the logout's own
  // bound ending the call.
  EXPECT_EQ(p.ok("auth_logout"), false);
  EXPECT_EQ(p.ok("auth_has_token"), false);
}

TEST(TokenStore, TokenOfAnotherOriginIsNeverUsed) {
  ProxyApp p;
  // An entry written for another service: counts as none and is removed.
  ASSERT_TRUE(p.store->write("app.vexlo.desktop", "api-token", "foreign", {{"origin", "https://other.example.com"}}));
  EXPECT_EQ(p.ok("auth_has_token"), false);
  EXPECT_EQ(p.store->size(), 0u);
  // So is one without a recorded origin.
  ASSERT_TRUE(p.store->write("app.vexlo.desktop", "api-token", "old", {}));
  EXPECT_EQ(p.ok("api_json", {{"path", "/api/usage"}}),
            json({{"status", 401}, {"body", {{"error", {{"code", "unauthorized"}}}}}}));
  EXPECT_EQ(p.store->size(), 0u);
  // An empty secret is no token.
  ASSERT_TRUE(p.store->write("app.vexlo.desktop", "api-token", "", {{"origin", p.service.origin()}}));
  EXPECT_EQ(p.ok("auth_has_token"), false);
  // A stored token of this origin is read once and cached.
  ASSERT_TRUE(p.store->write("app.vexlo.desktop", "api-token", "tok-x", {{"origin", p.service.origin()}}));
  EXPECT_EQ(current_token(p.api(), p.service.origin()), "tok-x");
  EXPECT_EQ(current_token(p.api(), "https://elsewhere.example.com"), std::nullopt);
  EXPECT_EQ(current_token(p.api(), p.service.origin()), "tok-x");
}

TEST(TokenStore, UnreachableStoreMeansNoTokenAndDeleteNeverFails) {
  ProxyApp p;
  ASSERT_TRUE(p.store->write("app.vexlo.desktop", "api-token", "tok-x", {{"origin", p.service.origin()}}));
  p.store->set_unreachable("down");
  EXPECT_EQ(p.ok("auth_has_token"), false);
  delete_token(p.api());
  p.store->set_unreachable(std::nullopt);
  EXPECT_EQ(p.ok("auth_has_token"), true);
  delete_token(p.api());
  EXPECT_EQ(p.ok("auth_has_token"), false);
  delete_token(p.api());
}

}  // namespace
}  // namespace vexlo::test
