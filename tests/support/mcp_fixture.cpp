/*
 * Provides what manager tests plug into McpManager: a TestClock whose steady time moves only when
 * advanced or slept on, transports that answer JSON-RPC requests from a ServerScript, and a
 * launcher that makes one such transport per launch. ScriptedServers and each launcher it hands
 * out share one Shared block, so connections the manager makes stay visible to the test.
 * ManagerSetup joins these with an in-memory credential store into a manager. eventually and
 * poll_pause poll in real time for states reached on other threads.
 */
#include "support/mcp_fixture.h"

#include <algorithm>
#include <thread>

#include "platform/slow_peers.h"

namespace vexlo::test {
namespace {
using namespace std::chrono;
}

// Both times are atomic millisecond counts, so now(), wall_now() and advance() need no lock across
// threads.
steady_clock::time_point TestClock::now() const { return steady_clock::time_point(milliseconds(steady_ms_.load())); }

system_clock::time_point TestClock::wall_now() const {
  return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(wall_ms_.load())));
}

// Moves time on first, then blocks while hold_ is set; sleepers_ counts threads inside the wait,
// so a test can see the manager parked in a sleep.
void TestClock::sleep_for(milliseconds duration) const {
  advance(duration);
  std::unique_lock lock(mutex_);
  ++sleepers_;
  released_.wait(lock, [&] { return !hold_; });
  --sleepers_;
}

void TestClock::hold_sleeps(bool hold) {
  {
    // hold_ changes under the mutex so a sleeper cannot miss the release between its check and its
    // wait.
    std::lock_guard guard(mutex_);
    hold_ = hold;
  }
  released_.notify_all();
}

int TestClock::sleepers() const {
  std::lock_guard guard(mutex_);
  return sleepers_;
}

// const because sleep_for is const; the counter is mutable.
void TestClock::advance(milliseconds duration) const { steady_ms_ += duration.count(); }

void TestClock::set_wall(system_clock::time_point time) {
  // Only whole milliseconds are kept; finer parts of `time` are cut off.
  wall_ms_ = duration_cast<milliseconds>(time.time_since_epoch()).count();
}

ScriptedConnection::ScriptedConnection(InboundHandler inbound, ServerScript script, LaunchSpec spec)
    : inbound_(std::move(inbound)), script_(std::move(script)), spec_(std::move(spec)) {}

std::expected<void, std::string> ScriptedConnection::send(json message) {
  // After close or end, every send fails.
  if (closed_) return std::unexpected(std::string(transport_closed_error));
  const auto method = message.value("method", "");
  std::function<void()> on_initialize;
  std::function<void()> on_list;
  {
    std::lock_guard guard(mutex_);
    received_.push_back(message);
    // The hooks are copied under the lock and called after it is released, so a hook may call
    // update() or received() without deadlock.
    on_initialize = script_.on_initialize;
    on_list = script_.on_list;
  }
  // Notifications (no id) are recorded but never answered.
  if (!message.contains("id")) return {};
  if (method == "initialize" && on_initialize) on_initialize();
  if (method == "tools/list" && on_list) on_list();
  json reply{{"jsonrpc", "2.0"}, {"id", message["id"]}};
  {
    std::lock_guard guard(mutex_);
    if (method == "initialize") {
      // With answer_initialize off, the request stays unanswered.
      if (!script_.answer_initialize) return {};
      reply["result"] = {{"protocolVersion", script_.protocol}, {"capabilities", {{"tools", json::object()}}}};
    } else if (method == "tools/call") {
      const json params = message.value("params", json::object());
      if (!script_.call) {
        reply["result"] = {{"content", {{{"type", "text"}, {"text", "called " + params.value("name", "")}}}}};
      } else if (auto result = script_.call(params)) {
        reply["result"] = std::move(*result);
      } else {
        // A script call that returns nothing leaves the request unanswered.
        return {};
      }
    } else if (method == "tools/list") {
      if (script_.list_error) {
        // -32000 lies in JSON-RPC's server-error range; -32601 below is its standard "method not
        // found" code.
        reply["error"] = {{"code", -32000}, {"message", *script_.list_error}};
      } else {
        reply["result"] = {{"tools", script_.tools}};
      }
    } else {
      reply["error"] = {{"code", -32601}, {"message", "Method not found"}};
    }
  }
  // Sent after the lock is released, so the handler can send again on this connection without
  // deadlock.
  inbound_(InboundMessage{std::move(reply)});
  return {};
}

void ScriptedConnection::close() {
  // exchange lets only the first close, or an end before it, reach the client; any later one does
  // nothing.
  if (closed_.exchange(true)) return;
  if (script_.on_close) script_.on_close();
  inbound_(InboundClosed{std::string(closed_eof)});
}

std::optional<std::string> ScriptedConnection::exit_report() {
  std::lock_guard guard(mutex_);
  return report_;
}

void ScriptedConnection::end(const std::string& reason, std::optional<std::string> report) {
  {
    std::lock_guard guard(mutex_);
    // The report is stored even when the connection was already closed.
    report_ = std::move(report);
  }
  if (!closed_.exchange(true)) inbound_(InboundClosed{reason});
}

void ScriptedConnection::notify(const json& message) { inbound_(InboundMessage{message}); }

std::vector<json> ScriptedConnection::received() const {
  std::lock_guard guard(mutex_);
  return received_;
}

std::vector<std::string> ScriptedConnection::methods() const {
  std::vector<std::string> out;
  for (const auto& message : received()) out.push_back(message.value("method", ""));
  return out;
}

void ScriptedConnection::update(const std::function<void(ServerScript&)>& change) {
  std::lock_guard guard(mutex_);
  change(script_);
}

// Held by the ScriptedServers and by every launcher it hands out, so a launcher copied into a
// manager keeps working after the ScriptedServers is destroyed.
struct ScriptedServers::Shared {
  mutable std::mutex mutex;
  ServerScript script;
  std::vector<std::shared_ptr<ScriptedConnection>> connections;
  std::size_t launches = 0;
};

ScriptedServers::ScriptedServers() : shared_(std::make_shared<Shared>()) {}

Launcher ScriptedServers::launcher() {
  return [shared = shared_](const LaunchSpec& spec, InboundHandler inbound, LogSink, seconds) -> LaunchResult {
    std::lock_guard guard(shared->mutex);
    ++shared->launches;
    // A launch is counted even when it fails with the script's error.
    if (shared->script.launch_error) return std::unexpected(*shared->script.launch_error);
    // The connection copies the current script: set_script changes only later launches, and
    // update() changes a single connection.
    auto connection = std::make_shared<ScriptedConnection>(std::move(inbound), shared->script, spec);
    shared->connections.push_back(connection);
    return connection;
  };
}

void ScriptedServers::set_script(ServerScript script) {
  std::lock_guard guard(shared_->mutex);
  shared_->script = std::move(script);
}

std::vector<std::shared_ptr<ScriptedConnection>> ScriptedServers::connections() const {
  std::lock_guard guard(shared_->mutex);
  return shared_->connections;
}

std::shared_ptr<ScriptedConnection> ScriptedServers::latest() const {
  std::lock_guard guard(shared_->mutex);
  return shared_->connections.empty() ? nullptr : shared_->connections.back();
}

std::size_t ScriptedServers::launches() const {
  std::lock_guard guard(shared_->mutex);
  return shared_->launches;
}

json tool_json(const std::string& name, const std::string& description) {
  return {{"name", name}, {"description", description}, {"inputSchema", {{"type", "object"}}}};
}

ManagerSetup::ManagerSetup(Doc doc, Launcher launcher, const std::function<void(McpManagerOptions&)>& adjust) {
  McpManagerOptions options;
  options.secrets = secrets;
  options.service_name = "app.vexlo.test";
  options.store_path = store_path();
  options.store = std::move(doc);
  options.home = dir / "home";
  std::filesystem::create_directories(options.home);
  options.path_env = "/usr/local/bin:/usr/bin:/bin";
  options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir / "home").string()}, {"SECRET_OF_APP", "x"}};
  options.launcher = launcher ? std::move(launcher) : servers.launcher();
  options.clock = clock;
  // adjust runs last, so it can replace any of these, the launcher and clock included.
  if (adjust) adjust(options);
  manager = McpManager::create(std::move(options));
}

// After 100 ms of waiting the pause is 12 ms; after 1 s, 125 ms clamped to 50; at the start, 0
// raised to 2.
milliseconds poll_pause(milliseconds waited) { return std::clamp(waited / 8, poll_pause_least, poll_pause_most); }

bool eventually(const std::function<bool()>& ready, milliseconds timeout) {
  const auto start = steady_clock::now();
  const auto deadline = start + platform::for_slow_peers(timeout);
  // ready is tried before the deadline, so a condition already true returns at once even with a
  // zero timeout.
  while (!ready()) {
    const auto now = steady_clock::now();
    if (now > deadline) return false;
    std::this_thread::sleep_for(poll_pause(duration_cast<milliseconds>(now - start)));
  }
  return true;
}

SlotState slot_state(McpManager& manager, std::string_view key) {
  auto slot = manager.find_slot(key);
  if (!slot) return {};
  // Copied under the slot's lock; an unknown key gives a default-built state.
  return slot->locked([](SlotState& s) { return s; });
}

// Each call allocates a new registry.
platform::ProcessGroups& lasting_process_groups() { return *new platform::ProcessGroups; }

}  // namespace vexlo::test
