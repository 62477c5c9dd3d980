#pragma once
// A manager for native tests: a clock that moves on only when told to (or
// when the manager sleeps), scripted in-process servers behind its launcher,
// an in-memory credential store and a data folder of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcp/mcp_manager.h"
#include "platform/credentials.h"
#include "platform/process/process_groups.h"
#include "support/test_env.h"

namespace vexlo::test {

// Steady time starts far from zero and moves only through advance() and the
// manager's sleeps (which return at once); the wall clock is set by hand.
class TestClock : public McpClock {
 public:
  std::chrono::steady_clock::time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  void sleep_for(std::chrono::milliseconds duration) const override;

  void advance(std::chrono::milliseconds duration) const;
  void set_wall(std::chrono::system_clock::time_point time);
  // While held, the manager's sleeps wait (after moving time on) until released.
  void hold_sleeps(bool hold);
  int sleepers() const;

 private:
  mutable std::atomic<long long> steady_ms_{1'000'000'000};
  std::atomic<long long> wall_ms_{1'700'000'000'000};
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  bool hold_ = false;
  mutable int sleepers_ = 0;
};

// How a scripted server answers.
struct ServerScript {
  std::optional<std::string> launch_error = {};  // the launcher fails with it
  bool answer_initialize = true;
  std::string protocol = "2025-11-25";
  json tools = json::array();                  // the "tools" of tools/list
  std::optional<std::string> list_error = {};  // tools/list answers this error
  std::optional<std::uint32_t> pid = {};
  std::function<void()> on_close = {};  // called when the transport is closed
  // Called before initialize is answered, on the connection's thread.
  std::function<void()> on_initialize = {};
  // Called before tools/list is answered, on the thread that asked.
  std::function<void()> on_list = {};
  // The result of a tools/call from its params, or nothing (a call that
  // never ends). Without it a call answers the text "called " + the tool.
  std::function<std::optional<json>(const json& params)> call = {};
};

// One connection of a scripted server, a transport of its own.
class ScriptedConnection : public McpTransport {
 public:
  ScriptedConnection(InboundHandler inbound, ServerScript script, LaunchSpec spec);

  std::expected<void, std::string> send(json message) override;
  // Ends the connection as a transport does: the client learns "eof".
  void close() override;
  void set_protocol_version(const std::string&) override {}
  std::optional<std::string> exit_report() override;
  std::optional<std::uint32_t> pid() override { return script_.pid; }

  // The server ends the connection with `reason` (and an exit report).
  void end(const std::string& reason, std::optional<std::string> report = std::nullopt);
  // Sends a message to the client.
  void notify(const json& message);
  // Changes how the server answers from now on.
  void update(const std::function<void(ServerScript&)>& change);
  const LaunchSpec& spec() const { return spec_; }
  bool closed() const { return closed_; }
  // The methods of every message the client sent, in order.
  std::vector<std::string> methods() const;
  std::vector<json> received() const;

 private:
  InboundHandler inbound_;
  mutable std::mutex mutex_;
  ServerScript script_;
  std::vector<json> received_;
  LaunchSpec spec_;
  std::optional<std::string> report_;
  std::atomic<bool> closed_{false};
};

// The launcher of scripted servers: every launch takes the current script.
class ScriptedServers {
 public:
  ScriptedServers();
  Launcher launcher();
  void set_script(ServerScript script);
  std::vector<std::shared_ptr<ScriptedConnection>> connections() const;
  std::shared_ptr<ScriptedConnection> latest() const;
  std::size_t launches() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A tool as a server lists it.
json tool_json(const std::string& name, const std::string& description = "does things");

struct ManagerSetup {
  TempDir dir;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<platform::MemoryCredentialStore> secrets = std::make_shared<platform::MemoryCredentialStore>();
  ScriptedServers servers;
  std::shared_ptr<McpManager> manager;

  // A manager over `doc` (stored nowhere yet) and the scripted servers,
  // with `launcher` instead when one is given; `adjust` changes its options
  // before it is made.
  explicit ManagerSetup(Doc doc = {}, Launcher launcher = nullptr,
                        const std::function<void(McpManagerOptions&)>& adjust = nullptr);
  std::filesystem::path store_path() const { return dir / "data" / "mcp.json"; }
};

// A registry for the children a manager launches, never destroyed: the
// manager's connection threads are detached, and one may still be closing a
// server's transport, which leaves the registry, once the test is done.
platform::ProcessGroups& lasting_process_groups();

// Waits (polling) until `ready` holds; false after a generous bound (times
// the slow-peer factor, as the app's own waits for its peers). Looks again
// after poll_pause.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The pause before the next look of a wait that has lasted `waited`: a few
// milliseconds at first, then an eighth of the wait so far, up to
// poll_pause_most. A wait that ends soon sees its state at once; a long one
// (a restart on a loaded machine) neither takes the processor from what it
// waits for nor keeps the driver it asks busy.
inline constexpr auto poll_pause_least = std::chrono::milliseconds(2);
inline constexpr auto poll_pause_most = std::chrono::milliseconds(50);
std::chrono::milliseconds poll_pause(std::chrono::milliseconds waited);

// The slot's state, copied.
SlotState slot_state(McpManager& manager, std::string_view key);

}  // namespace vexlo::test
