// api_call and api_json against the fake service: the allowed calls, their
// token classes, the order of the checks, limits and failures.
#include <gtest/gtest.h>

#include "proxy_app.h"

namespace vexlo::test {
namespace {

// The refusals arrive as reply data through p.ok, not as command errors.
const json path_not_allowed = {{"status", 400}, {"body", {{"error", {{"code", "path_not_allowed"}}}}}};
const json unauthorized = {{"status", 401}, {"body", {{"error", {{"code", "unauthorized"}}}}}};
const json too_large = {{"status", 413}, {"body", {{"error", {{"code", "request_too_large"}}}}}};

// The body defaults to JSON null, which the service receives as no body and no content type.
json call(ProxyApp& p, const std::string& method, const std::string& path, const json& body = nullptr) {
  return p.ok("api_call", {{"method", method}, {"path", path}, {"body", body}});
}

// Open calls never carry the token. Optional calls carry it only when one is held. Required calls
// are refused with 401 before sending when none is held.
enum class Access { open, optional, required };

struct Pair {
  const char* method;
  std::string path;
  Access access;
};

// The legal slug and the crypto order id are samples of the accepted shapes;
// RefusedPathsAndQueries holds their near misses.
const std::vector<Pair>& all_pairs() {
  static const std::vector<Pair> pairs = {
      {"GET", "/api/plans", Access::open},
      {"GET", "/api/legal", Access::open},
      {"GET", "/api/legal/" + std::string(64, 'a'), Access::open},
      {"GET", "/api/usage", Access::required},
      {"GET", "/api/auth/me", Access::required},
      {"GET", "/api/account", Access::required},
      {"GET", "/api/account/export", Access::required},
      {"GET", "/api/account/sessions", Access::required},
      {"GET", "/api/account/consents", Access::required},
      {"GET", "/api/account/preferences", Access::required},
      {"GET", "/api/account/billing-profile", Access::required},
      {"GET", "/api/billing/options", Access::required},
      {"GET", "/api/billing/orders", Access::required},
      {"GET", "/api/billing/crypto/orders/Ab_-012345", Access::required},
      {"PUT", "/api/account/billing-profile", Access::required},
      {"PATCH", "/api/account/preferences", Access::required},
      {"DELETE", "/api/account/billing-profile", Access::required},
      {"DELETE", "/api/account/sessions", Access::required},
      {"DELETE", "/api/account", Access::required},
      {"POST", "/api/auth/signup", Access::open},
      {"POST", "/api/auth/password/forgot", Access::open},
      {"POST", "/api/auth/password/reset", Access::open},
      {"POST", "/api/locale", Access::optional},
      {"POST", "/api/contact", Access::optional},
      {"POST", "/api/auth/verify", Access::optional},
      {"POST", "/api/auth/email/confirm", Access::optional},
      {"POST", "/api/reports", Access::required},
      {"POST", "/api/auth/verify/resend", Access::required},
      {"POST", "/api/account/email", Access::required},
      {"POST", "/api/account/password", Access::required},
      {"POST", "/api/billing/checkout", Access::required},
      {"POST", "/api/billing/crypto/checkout", Access::required},
      {"POST", "/api/account/subscription/cancel", Access::required},
  };
  return pairs;
}

TEST(ApiCall, EveryAllowedPairAndItsTokenClass) {
  // Adding or removing a row without changing this count fails here first.
  ASSERT_EQ(all_pairs().size(), 33u);
  ProxyApp p;
  // Signed out: open and optional calls go out bare, required ones are
  // refused before anything is sent.
  for (const auto& pair : all_pairs()) {
    // Comparing the request count before and after each call shows whether anything reached the
    // service.
    const std::size_t before = p.service.requests().size();
    const json r = call(p, pair.method, pair.path);
    if (pair.access == Access::required) {
      EXPECT_EQ(r, unauthorized) << pair.method << " " << pair.path;
      EXPECT_EQ(p.service.requests().size(), before) << pair.path;
    } else {
      // Reached the service, whose answer (bodiless calls may be refused) passes through.
      ASSERT_EQ(p.service.requests().size(), before + 1) << pair.method << " " << pair.path << r;
      // Status 0 is what the network failures answer, so a nonzero status shows the service
      // replied.
      EXPECT_NE(r["status"], 0) << pair.path;
      const json req = p.service.requests().back();
      EXPECT_EQ(req["method"], pair.method);
      EXPECT_EQ(req["path"], pair.path);
      EXPECT_FALSE(req["headers"].contains("authorization")) << pair.path;
    }
  }
  // Signed in: everything but the open calls carries the token.
  p.sign_in();
  for (const auto& pair : all_pairs()) {
    // Skipped so that an account deletion cannot end the sign-in partway through the loop, since
    // the later rows rely on the token.
    if (std::string(pair.method) == "DELETE" && pair.path == "/api/account") continue;
    const std::size_t before = p.service.requests().size();
    const json r = call(p, pair.method, pair.path);
    ASSERT_EQ(p.service.requests().size(), before + 1) << pair.method << " " << pair.path << r;
    EXPECT_NE(r, unauthorized) << pair.path;
    const json req = p.service.requests().back();
    EXPECT_EQ(req["path"], pair.path);
    // The header is present exactly for optional and required rows.
    EXPECT_EQ(req["headers"].contains("authorization"), pair.access != Access::open) << pair.path;
    if (pair.access != Access::open) {
      EXPECT_EQ(req["headers"]["authorization"], "Bearer tok-1");
    }
  }
}

TEST(ApiCall, RefusedPathsAndQueries) {
  ProxyApp p;
  p.sign_in();
  const std::size_t before = p.service.requests().size();
  // Each entry is near an allowed row but differs in method case, trailing slash, path case,
  // encoding, traversal, query, method or length.
  const std::pair<const char*, std::string> refused[] = {
      {"GET", "/api"},
      {"GET", "/api/"},  // 5 bytes, but no row
      {"GET", "/api/" + std::string(196, 'a')},
      {"GET", "/apix/plans"},
      {"GET", "api/plans"},
      {"GET", "/api/plans/"},
      {"GET", "/api/Plans"},
      {"get", "/api/plans"},
      {"HEAD", "/api/plans"},
      {"OPTIONS", "/api/plans"},
      {"POST", "/api/plans"},
      {"GET", "/api/chat"},
      {"POST", "/api/chat"},
      {"POST", "/api/agent"},
      {"POST", "/api/auth/token"},
      {"POST", "/api/auth/logout"},
      {"GET", "/api/account/../usage"},
      {"GET", "/api/plans#x"},
      {"GET", "/api/plans%2F"},
      {"GET", "/api\\plans"},
      {"GET", "/api/plans?locale=en"},
      {"GET", "/api/legal?locale=de"},
      {"GET", "/api/legal?locale=en&x=1"},
      {"GET", "/api/legal?"},
      {"GET", "/api/legal?locale=EN"},
      {"GET", "/api/legal/"},
      {"GET", "/api/legal/" + std::string(65, 'a')},
      {"GET", "/api/legal/Terms"},
      {"GET", "/api/legal/terms_of_use"},
      {"POST", "/api/legal"},
      {"GET", "/api/billing/crypto/orders/123456789"},
      {"GET", "/api/billing/crypto/orders/" + std::string(65, 'a')},
      {"GET", "/api/billing/crypto/orders/Ab_-012345/x"},
      {"GET", "/api/billing/crypto/orders/Ab_-01234!"},
      {"POST", "/api/billing/crypto/orders/Ab_-012345"},
      {"GET", "/api/usage?x=1"},
  };
  for (const auto& [method, path] : refused) {
    EXPECT_EQ(call(p, method, path), path_not_allowed) << method << " " << path;
  }
  // None of the refused calls reached the service, so the path check comes before sending.
  EXPECT_EQ(p.service.requests().size(), before);

  // Legal pages take exactly "locale=en" or "locale=tr", sent as written.
  for (const std::string path : {"/api/legal?locale=tr", "/api/legal/privacy-2?locale=en"}) {
    EXPECT_EQ(call(p, "GET", path)["status"], 200) << path;
    EXPECT_EQ(p.service.requests().back()["path"], path);
  }
}

TEST(ApiCall, BodyLimitAndOrderOfChecks) {
  ProxyApp p;
  // Compact JSON text of exactly 65,536 bytes: a string of 65,534 characters.
  const json exact = std::string(65'534, 'x');
  const json over = std::string(65'535, 'x');
  EXPECT_EQ(call(p, "POST", "/api/contact", exact)["status"], 200);
  EXPECT_EQ(p.service.requests().back()["body"].get<std::string>().size(), 65'536u);
  // Too large is answered before the token is looked at...
  EXPECT_EQ(call(p, "POST", "/api/reports", over), too_large);
  // ...and a bad path before the size.
  EXPECT_EQ(call(p, "POST", "/api/nope", over), path_not_allowed);
  // At the exact limit the size check passes and the token check refuses the call.
  EXPECT_EQ(call(p, "POST", "/api/reports", exact), unauthorized);
}

TEST(ApiCall, BodiesAreSentAsJson) {
  ProxyApp p;
  // False, 0, the empty string and an empty object all count as bodies and are sent as their
  // compact dump, unlike null.
  for (const json& body : {json(false), json(0), json(""), json::object(), json({{"a", {1, 2}}, {"ü", "ş"}})}) {
    EXPECT_EQ(call(p, "POST", "/api/contact", body)["status"], 200);
    const json req = p.service.requests().back();
    EXPECT_EQ(req["body"], body.dump()) << body;
    EXPECT_EQ(req["headers"]["content-type"], "application/json");
  }
  // Null and absent mean no body and no content type; GET may carry one.
  EXPECT_EQ(p.ok("api_call", {{"method", "POST"}, {"path", "/api/contact"}})["status"], 200);
  EXPECT_EQ(p.service.requests().back()["body"], "");
  EXPECT_FALSE(p.service.requests().back()["headers"].contains("content-type"));
  // A body is sent with any method, GET included.
  EXPECT_EQ(call(p, "GET", "/api/plans", {{"q", 1}})["status"], 200);
  EXPECT_EQ(p.service.requests().back()["body"], R"({"q":1})");
  EXPECT_EQ(p.service.requests().back()["method"], "GET");
}

TEST(ApiCall, RepliesPassThroughAsData) {
  ProxyApp p;
  struct Case {
    json script;
    json expected;
  };
  // Non-JSON and empty bodies come back as null with their status kept. The redirect's own reply
  // is returned. The body_hex cases give raw reply bytes, and their expected values are what must
  // be parsed from those bytes under each case's declared content type.
  const Case cases[] = {
      {{{"status", 500},
        {"body", "<html><body>Internal error</body></html>"},
        {"headers", {{"content-type", "text/html"}}}},
       {{"status", 500}, {"body", nullptr}}},
      {{{"status", 429}, {"body", {{"error", {{"code", "rate_limited"}}}}}},
       {{"status", 429}, {"body", {{"error", {{"code", "rate_limited"}}}}}}},
      {{{"status", 204}}, {{"status", 204}, {"body", nullptr}}},
      {{{"status", 302}, {"headers", {{"location", "https://elsewhere.example.com/"}}}, {"body", {{"moved", true}}}},
       {{"status", 302}, {"body", {{"moved", true}}}}},
      {{{"status", 200}, {"body_hex", "efbbbf7b2261223a317d"}, {"headers", {{"content-type", "application/json"}}}},
       {{"status", 200}, {"body", {{"a", 1}}}}},
      {{{"status", 200},
        {"body_hex", "7b2261223a22e9227d"},
        {"headers", {{"content-type", "application/json; charset=ISO-8859-1"}}}},
       {{"status", 200}, {"body", {{"a", "é"}}}}},
      {{{"status", 200}, {"body_hex", "7b2261223a22e9227d"}, {"headers", {{"content-type", "application/json"}}}},
       {{"status", 200}, {"body", {{"a", "\xEF\xBF\xBD"}}}}},
      {{{"status", 200}, {"body_hex", "fffe7b002200610022003a0032007d00"}}, {{"status", 200}, {"body", {{"a", 2}}}}},
  };
  for (const auto& c : cases) {
    json script = c.script;
    script["path"] = "/api/plans";
    p.service.script(script);
    EXPECT_EQ(call(p, "GET", "/api/plans"), c.expected) << c.script;
  }
  // The redirect was not followed.
  EXPECT_EQ(p.service.requests().size(), std::size(cases));
}

TEST(ApiCall, AccountDeletionEndsTheSignInOnlyOn200) {
  ProxyApp p;
  // Neither 204 nor 403 ends the sign-in; only a 200 does.
  for (int status : {204, 403}) {
    p.sign_in();
    p.service.script({{"method", "DELETE"}, {"path", "/api/account"}, {"status", status}});
    EXPECT_EQ(call(p, "DELETE", "/api/account")["status"], status);
    EXPECT_EQ(p.ok("auth_has_token"), true) << status;
  }
  EXPECT_EQ(call(p, "DELETE", "/api/account", {{"password", "wrong"}})["status"], 403);
  EXPECT_EQ(p.ok("auth_has_token"), true);
  // The fake answers 200 to this password, and the token is then dropped.
  EXPECT_EQ(call(p, "DELETE", "/api/account", {{"password", "secret"}})["status"], 200);
  EXPECT_EQ(p.ok("auth_has_token"), false);
}

TEST(ApiCall, NetworkFailures) {
  ProxyApp p;
  const json timeout = {{"status", 0}, {"body", {{"error", {{"code", "timeout"}}}}}};
  const json offline = {{"status", 0}, {"body", {{"error", {{"code", "offline"}}}}}};
  // A reset before the reply, a body that breaks off.
  p.service.script({{"path", "/api/plans"}, {"reset", true}, {"repeat", 2}});
  EXPECT_EQ(call(p, "GET", "/api/plans"), offline);
  // Clears the scripted replies so none are left over for the next script.
  p.service.control("clear");
  // The headers arrive, then the connection breaks mid-body: the status is kept and the body
  // becomes null.
  p.service.script({{"path", "/api/plans"}, {"status", 200}, {"parts", {"{\"a\":", {{"reset", true}}}}});
  EXPECT_EQ(call(p, "GET", "/api/plans"), json({{"status", 200}, {"body", nullptr}}));
  // Late headers: a time-out; late body: the status stays.
  ApiLimits limits = test_limits();
  // A 1,000 ms call bound against a 5,000 ms delay before the headers gives a timeout with status
  // 0.
  limits.call = std::chrono::milliseconds(1000);
  p.use_origin(p.service.origin(), limits);
  p.service.script({{"path", "/api/plans"}, {"delay_ms", 5000}, {"status", 200}, {"body", {{"a", 1}}}});
  EXPECT_EQ(call(p, "GET", "/api/plans"), timeout);
  // The headers arrive in time but the body stalls past the bound: the status 200 is kept and the
  // body is null.
  p.service.script({{"path", "/api/plans"}, {"status", 200}, {"parts", {"{\"a\":", {{"sleep_ms", 5000}}, "1}"}}});
  EXPECT_EQ(call(p, "GET", "/api/plans"), json({{"status", 200}, {"body", nullptr}}));
  // Nothing listens.
  p.use_origin("http://127.0.0.1:9");
  EXPECT_EQ(call(p, "GET", "/api/plans"), offline);
}

TEST(ApiJson, ThreePathsOnly) {
  ProxyApp p;
  const auto json_call = [&](const std::string& path) { return p.ok("api_json", {{"path", path}}); };
  // api_json takes only the exact paths "/api/usage", "/api/auth/me" and "/api/plans".
  // "/api/account", which api_call allows, is refused here.
  for (const std::string path :
       {"/api/usage?x=1", "/api/account", "/api/plans/", "/api/legal", "/api/auth/me?", "/api/plans?locale=en"}) {
    EXPECT_EQ(json_call(path), path_not_allowed) << path;
  }
  // Refused paths never reach the service.
  EXPECT_TRUE(p.service.requests().empty());
  EXPECT_EQ(json_call("/api/usage"), unauthorized);
  EXPECT_EQ(json_call("/api/auth/me"), unauthorized);
  // The fake service's plan list has four entries.
  EXPECT_EQ(json_call("/api/plans")["body"]["plans"].size(), 4u);
  p.sign_in();
  // The last request is sign_in's own login, which carries no token.
  EXPECT_FALSE(p.service.requests().back()["headers"].contains("authorization"));
  // "/api/plans" stays open through api_json and goes out bare even when signed in.
  json_call("/api/plans");
  EXPECT_FALSE(p.service.requests().back()["headers"].contains("authorization"));
  for (const std::string path : {"/api/usage", "/api/auth/me"}) {
    const json r = json_call(path);
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(p.service.requests().back()["method"], "GET");
    EXPECT_EQ(p.service.requests().back()["headers"]["authorization"], "Bearer tok-1");
  }
  EXPECT_EQ(json_call("/api/auth/me")["body"]["user"]["email"], "user@example.com");
  ApiLimits limits = test_limits();
  // An 800 ms bound for api_json against a 4,000 ms delay.
  limits.json = std::chrono::milliseconds(800);
  p.use_origin(p.service.origin(), limits);
  p.service.script({{"path", "/api/plans"}, {"delay_ms", 4000}, {"status", 200}});
  EXPECT_EQ(json_call("/api/plans"), json({{"status", 0}, {"body", {{"error", {{"code", "timeout"}}}}}}));
}

TEST(ApiCall, ArgumentErrorsComeFromTheCommandLayer) {
  ProxyApp p;
  // Bad arguments are returned as command errors (err_value), not as status data.
  EXPECT_EQ(err_value(p.call("api_call", {{"path", "/api/plans"}})),
            "invalid args `method` for command `api_call`: missing required key method");
  EXPECT_EQ(err_value(p.call("api_json", {{"path", 1}})),
            "invalid args `path` for command `api_json`: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// The service's certificate is always verified: a self-signed one is refused
// as "offline", even on loopback.
TEST(ApiTls, UntrustedCertificateIsRefused) {
  TempDir dir;
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  // The test is skipped when the certificate cannot be made.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl is not available";
  FakeService tls(cert, key);
  ProxyApp p;
  p.use_origin(tls.origin());
  EXPECT_EQ(p.ok("api_json", {{"path", "/api/plans"}}),
            json({{"status", 0}, {"body", {{"error", {{"code", "offline"}}}}}}));
  EXPECT_EQ(p.ok("auth_login", {{"email", "a@b.c"}, {"password", "secret"}})["status"], 0);
  // No request was recorded, so the connection ended before any request was sent.
  EXPECT_TRUE(tls.requests().empty());
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// Proxies come from the environment: with http_proxy set, the request goes
// to the proxy (here a second fake service, which records the absolute
// address and answers 404 itself).
TEST(ApiProxy, TakenFromTheEnvironment) {
  FakeService proxy;
  ProxyApp p;
  p.use_origin("http://127.0.0.1:9");
  {
    // The proxy's origin becomes the http_proxy value for this scope only.
    ScopedEnv env("http_proxy", proxy.origin());
    // Both spellings of the exclusion list are emptied so that the loopback origin is not excluded
    // from the proxy.
    ScopedEnv no_proxy("no_proxy", "");
    ScopedEnv no_proxy_upper("NO_PROXY", "");
    // The 404 comes from the proxy itself, since nothing listens at the target origin.
    EXPECT_EQ(p.ok("api_json", {{"path", "/api/plans"}}),
              json({{"status", 404}, {"body", {{"error", {{"code", "not_found"}}}}}}));
  }
  const json seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The proxy receives the absolute address, origin included, not just the path.
  EXPECT_EQ(seen[0]["path"], "http://127.0.0.1:9/api/plans");
}

}  // namespace
}  // namespace vexlo::test
