#pragma once
// A set-up app whose service proxy talks to a fake service on loopback,
// with short time limits and an in-memory credential store.
#include <gtest/gtest.h>

#include "api/api_state.h"
#include "api/http_client.h"
#include "config/app_config.h"
#include "platform/credentials.h"
#include "support/fake_service.h"
#include "support/test_env.h"

namespace vexlo::test {

inline ApiLimits test_limits() {
  ApiLimits limits;
  limits.connect = std::chrono::seconds(10);
  limits.login = std::chrono::seconds(20);
  limits.logout = std::chrono::seconds(20);
  limits.call = std::chrono::seconds(20);
  limits.json = std::chrono::seconds(20);
  limits.stream_idle = std::chrono::seconds(20);
  return limits;
}

class ProxyApp {
 public:
  explicit ProxyApp(ApiLimits limits = test_limits()) { use_origin(service.origin(), limits); }

  // Replaces the proxy with one on `origin`.
  void use_origin(const std::string& origin, ApiLimits limits = test_limits(), bool from_env = false) {
    auto client = HttpClient::create({std::string(config::user_agent), limits.connect});
    app.managed().api = std::make_shared<ApiState>(std::string(config::identifier), *client, origin, from_env, store,
                                                   limits);
  }
  ApiState& api() { return *app.managed().api; }

  json call(const std::string& cmd, const json& args = json::object()) { return app.call(cmd, args); }
  // The ApiResponse of a call that must succeed.
  json ok(const std::string& cmd, const json& args = json::object()) { return ok_value(call(cmd, args)); }

  // Signs in through auth_login with the fake service's password.
  void sign_in() {
    const json r = ok("auth_login", {{"email", "user@example.com"}, {"password", "secret"}});
    ASSERT_EQ(r["status"], 200) << r.dump();
  }

  // Runs api_stream to its reply; the channel messages in order. Checks
  // that each came before the reply and that the reply is null.
  std::vector<json> stream(const std::string& id, const std::string& path, const std::string& body = "{}") {
    const std::int64_t channel = next_channel_++;
    const std::int64_t call_id =
        app.send("api_stream", {{"id", id}, {"path", path}, {"body", body}, {"onEvent", {{"__channel", channel}}}});
    return finish_stream(call_id, channel);
  }
  std::pair<std::int64_t, std::int64_t> start_stream(const std::string& id, const std::string& path,
                                                     const std::string& body = "{}") {
    const std::int64_t channel = next_channel_++;
    const std::int64_t call_id =
        app.send("api_stream", {{"id", id}, {"path", path}, {"body", body}, {"onEvent", {{"__channel", channel}}}});
    return {call_id, channel};
  }
  std::vector<json> finish_stream(std::int64_t call_id, std::int64_t channel) {
    const json reply = app.wait(call_id);
    EXPECT_EQ(ok_value(reply), nullptr);
    std::vector<json> out;
    bool replied = false;
    for (const auto& m : app.host().messages()) {
      if (m["kind"] == "reply" && m["id"] == call_id) replied = true;
      if (m["kind"] == "channel" && m["channel"] == channel) {
        EXPECT_FALSE(replied) << "channel message after the reply: " << m.dump();
        out.push_back(m["message"]);
      }
    }
    return out;
  }
  // Waits until the channel has `count` messages.
  void wait_messages(std::int64_t channel, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.host().channel_messages(channel).size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(app.host().channel_messages(channel).size(), count);
  }

  FakeService service;
  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  TestApp app;

 private:
  std::int64_t next_channel_ = 100;
};

// The concatenated text of the chunk messages.
inline std::string chunk_text(const std::vector<json>& messages) {
  std::string text;
  for (const auto& m : messages) {
    if (m["kind"] == "chunk") text += m["text"].get<std::string>();
  }
  return text;
}

// The kinds of the messages, chunks folded into one "chunk".
inline std::vector<std::string> kinds(const std::vector<json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    const std::string kind = m["kind"];
    if (kind == "chunk" && !out.empty() && out.back() == "chunk") continue;
    out.push_back(kind);
  }
  return out;
}

}  // namespace vexlo::test
