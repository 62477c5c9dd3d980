// The proxy end to end through vexlo-driver: wire messages on standard input
// and output, the origin from VEXLO_API_URL, a fake service on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fake_service.h"
#include "support/test_env.h"

// Read by the Driver constructor so the child inherits the test's whole environment and then gets
// the extra entries.
extern char** environ;

namespace vexlo::test {
namespace {

// Runs the driver binary as a child process with its standard input and output on pipes: the test
// writes one JSON message per line and reads JSON lines back. The destructor closes the input,
// kills the child and reaps it.
class Driver {
 public:
  // Each entry of env_extra is a "NAME=value" string, appended after the inherited environment.
  Driver(const std::vector<std::string>& env_extra) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe ends become descriptors 0 and 1.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child also closes the parent's ends; otherwise the child would hold the write end of its
    // own input pipe and could not see end of file there.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    // The strings are copied because posix_spawn takes non-const char pointers. envp points into
    // `env`, so `env` must not change until the spawn is done.
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = VEXLO_DRIVER_PATH;
    std::string flag = "--memory-credentials";
    std::vector<char*> argv{path.data(), flag.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps only the write end of the input pipe and the read end of the output pipe.
    // Closing the other two ends lets a read on out_ return end of file once the child exits.
    in_ = in[1];
    out_ = out[0];
  }
  ~Driver() {
    if (in_ >= 0) ::close(in_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  // Messages are newline-delimited JSON. A short write fails the test.
  void send(const json& message) {
    const std::string line = message.dump() + "\n";
    ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // Lines up to and including the reply to `id`.
  std::vector<json> until_reply(std::int64_t id) {
    std::vector<json> lines;
    for (;;) {
      std::string line;
      char c = 0;
      while (::read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
      // An empty line means the read hit end of file or an error before any byte, so the driver is
      // taken to have stopped.
      if (line.empty()) {
        ADD_FAILURE() << "the driver stopped";
        return lines;
      }
      lines.push_back(json::parse(line));
      // Channel messages and other lines before the reply are kept for the caller. On success the
      // reply is the last element.
      if (lines.back()["kind"] == "reply" && lines.back()["id"] == id) return lines;
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

TEST(DriverProxy, SignInAndStream) {
  FakeService service;
  TempDir dir;
  // HOME and the XDG folders point into a temporary directory, so the driver's state stays there.
  Driver driver({"VEXLO_API_URL=" + service.origin(), "XDG_DATA_HOME=" + (dir / "data").string(),
                 "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_CACHE_HOME=" + (dir / "cache").string(),
                 "HOME=" + (dir / "home").string()});
  driver.send({{"id", 1}, {"cmd", "server_get"}, {"args", json::object()}});
  EXPECT_EQ(driver.until_reply(1).back()["value"],
            json({{"base", service.origin()}, {"defaultBase", "https://api.vexlo.app"}, {"fromEnv", true}}));

  driver.send({{"id", 2}, {"cmd", "auth_login"}, {"args", {{"email", "user@example.com"}, {"password", "secret"}}}});
  const json login = driver.until_reply(2).back();
  EXPECT_EQ(login["value"]["status"], 200);
  EXPECT_EQ(login["value"]["body"]["user"]["email"], "user@example.com");
  // The login reply carries the user but not the token.
  EXPECT_FALSE(login["value"]["body"].contains("token"));

  driver.send({{"id", 3},
               {"cmd", "api_stream"},
               {"args", {{"id", "d1"}, {"path", "/api/chat"}, {"body", "{}"}, {"onEvent", {{"__channel", 9}}}}}});
  const auto lines = driver.until_reply(3);
  std::string text;
  std::vector<json> messages;
  for (const auto& l : lines) {
    if (l["kind"] == "channel" && l["channel"] == 9) messages.push_back(l["message"]);
  }
  // There must be at least an open, one chunk and an end.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), json({{"kind", "open"}, {"status", 200}}));
  EXPECT_EQ(messages.back(), json({{"kind", "end"}, {"aborted", false}}));
  for (const auto& m : messages) {
    // The text can be split over several chunks, so it is joined before searching.
    if (m["kind"] == "chunk") text += m["text"].get<std::string>();
  }
  EXPECT_NE(text.find("dünya."), std::string::npos);
  // The stream's result comes only through the channel; the reply itself is null.
  EXPECT_EQ(lines.back()["value"], nullptr);

  driver.send({{"id", 4}, {"cmd", "auth_logout"}, {"args", json::object()}});
  EXPECT_EQ(driver.until_reply(4).back()["value"], false);
  driver.send({{"id", 5}, {"cmd", "auth_has_token"}, {"args", json::object()}});
  EXPECT_EQ(driver.until_reply(5).back()["value"], false);
}

}  // namespace
}  // namespace vexlo::test
