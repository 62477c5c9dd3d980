#pragma once
// MCP peers for the native tests: the fake stdio server, the reference server
// (stdio and HTTP on loopback), a recorder of everything a transport or a
// client hands over, and a look at the threads and descriptors a test leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "mcp/client/mcp_client.h"
#include "mcp/transport/launch.h"
#include "platform/process/process_groups.h"
#include "support/fake_service.h"

namespace vexlo::test {

// tests/fixtures/fake_mcp_stdio.py with `script` (see tests/fixtures/README.md),
// appending what it reads to `record` when one is given.
StdioLaunchSpec fake_stdio_server(const json& script = json::object(), const std::filesystem::path& record = {});

// A "ping" request of a server as one line. Its id is so long that the
// answers the client queues for a server that reads no more fill the pipe
// whatever else happens, and the line stuck there reaches its deadline.
std::string long_ping_line();

// The reference server over stdio with exactly `env` as its environment.
StdioLaunchSpec reference_stdio_server(std::vector<std::pair<std::string, std::string>> env = {});

// The reference server in its HTTP mode on 127.0.0.1, for one test; its URL
// is origin() + "/mcp".
FakeService::Fixture reference_http_server();

// "message <compact JSON>" or "closed <reason>".
std::string describe(const Inbound& item);
// "tools_changed", "log <line>" or "closed <reason>".
std::string describe(const ClientEvent& event);

// Records, in order, what the callables it gives out receive, from any
// thread; copies share one record, which outlives the threads holding them.
class Recorder {
 public:
  Recorder();
  InboundHandler inbound_handler() const;
  LogSink log_sink() const;
  ClientEventCallback event_callback() const;

  // Described inbound items, log lines and described client events so far.
  std::vector<std::string> inbound() const;
  std::vector<std::string> log() const;
  std::vector<std::string> events() const;

  // Waits until `ready` answers true (looked at after every record); false
  // when that has not happened within a generous bound.
  bool wait(const std::function<bool(const Recorder&)>& ready,
            std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits for an inbound item / log line / event containing `text`.
  bool wait_inbound(const std::string& text) const;
  bool wait_log(const std::string& text) const;
  bool wait_event(const std::string& text) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// An in-process transport: records each message sent (as compact text) and
// hands it to `respond`, which may answer through the client's handler.
class ScriptedTransport : public McpTransport {
 public:
  std::function<void(const json& message)> respond;
  // When set, every send fails with this text.
  std::optional<std::string> failure;

  std::expected<void, std::string> send(json message) override;
  void close() override;
  void set_protocol_version(const std::string& version) override;
  std::optional<std::string> exit_report() override { return std::nullopt; }
  std::optional<std::uint32_t> pid() override { return std::nullopt; }

  std::vector<std::string> sent() const;
  std::string protocol_version() const;
  int closes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
  std::string protocol_version_;
  int closes_ = 0;
};

// A client on a ScriptedTransport, its events recorded.
struct ScriptedClient {
  ScriptedClient();
  // Hands `message` to the client as if the server had sent it.
  void deliver(const json& message) const;
  // Answers each request with `answer(request)` (nothing when that is null):
  // {"id": the request's id, "jsonrpc": "2.0"} plus the answer's members.
  void answer_with(std::function<json(const json& request)> answer);

  Recorder recorder;
  std::shared_ptr<ScriptedTransport> transport;
  std::shared_ptr<McpClientShared> shared;
  std::shared_ptr<McpClient> client;
};

// Launches `spec` with the recorder's callables and builds a client on it
// (the way a connection does); fails the test and answers null otherwise.
std::shared_ptr<McpClient> open_client(const LaunchSpec& spec, const Recorder& recorder,
                                       platform::ProcessGroups& groups,
                                       std::chrono::seconds call_timeout = std::chrono::seconds(30));

// A transport that hands everything on to another and lets a test see what
// went through it: the methods of the messages it handed on, and a hook that
// runs when close is called, before the other transport closes.
class WatchedTransport : public McpTransport {
 public:
  explicit WatchedTransport(std::shared_ptr<McpTransport> inner) : inner_(std::move(inner)) {}

  std::expected<void, std::string> send(json message) override;
  std::expected<void, std::string> send_by(json message, TransportClock::time_point deadline) override;
  void close() override;
  void set_protocol_version(const std::string& version) override { inner_->set_protocol_version(version); }
  std::optional<std::string> exit_report() override { return inner_->exit_report(); }
  std::optional<std::uint32_t> pid() override { return inner_->pid(); }

  // Runs once, at the next close, before the other transport closes.
  void before_close(std::function<void()> hook);
  // Waits until `count` messages of `method` have been handed on; false when
  // that has not happened within a generous bound.
  bool wait_sent(const std::string& method, std::size_t count) const;

 private:
  void handed_on(const json& message);

  std::shared_ptr<McpTransport> inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> methods_;
  std::function<void()> before_close_;
};

// open_client with the client's messages going through a WatchedTransport.
struct WatchedClient {
  std::shared_ptr<McpClient> client;
  std::shared_ptr<WatchedTransport> transport;
};
WatchedClient open_watched_client(const LaunchSpec& spec, const Recorder& recorder, platform::ProcessGroups& groups,
                                  std::chrono::seconds call_timeout = std::chrono::seconds(30));

// A test with MCP peers: SIGPIPE ignored as in the program, the process
// groups of its servers, and a check at its end that no thread it started
// still runs.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  platform::ProcessGroups groups;
  std::size_t threads_at_start = 0;
};

// The entries of a folder (of /proc/PID/task, say); 0 when it cannot be read.
std::size_t entry_count(const std::filesystem::path& folder);
// The threads of this process, and a wait until at most `count` are left.
std::size_t thread_count();
bool wait_thread_count(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The open descriptors of this process.
std::size_t descriptor_count();

}  // namespace vexlo::test
