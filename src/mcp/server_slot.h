#pragma once
// The runtime record of one MCP server under its server key: its status,
// client session, tools, error, restart history and an in-memory log. Work
// done for a slot (connection, events, restarts, refreshes) carries the
// generation it was started for and changes nothing once the slot has
// another one.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/client/tools.h"
#include "mcp/mcp_clock.h"

namespace vexlo {

class McpClient;

enum class ServerStatus { stopped, connecting, connected, error };
std::string_view status_text(ServerStatus status);

// A listed tool against the approved snapshot: same hash, another hash, or
// not in the snapshot ("new").
enum class ToolState { ok, changed, added };
std::string_view tool_state_text(ToolState state);

struct ListedTool {
  ToolEntry entry;
  ToolState state = ToolState::ok;
};

// The state of a listed tool against an approved snapshot (name → hash).
ToolState state_against(const std::map<std::string, std::string>& snapshot, const ToolEntry& tool);

// Most bytes a server's log keeps, and most characters of one line's text.
constexpr std::size_t server_log_cap_bytes = 204'800;
constexpr std::size_t server_log_line_chars = 4'000;

struct SlotState {
  ServerStatus status = ServerStatus::stopped;
  std::uint64_t generation = 0;
  bool stopped = false;  // after a stop, until the next start: an exit then is no exit
  std::shared_ptr<McpClient> client;
  std::optional<std::uint32_t> pid;
  std::string protocol;
  std::vector<ListedTool> tools;
  std::optional<std::string> error;
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::vector<std::chrono::steady_clock::time_point> recent_exits;  // oldest first
  // Tool-list refreshes run one at a time: the generation of a change notice
  // that came while one ran waits here, the latest winning.
  bool refreshing = false;
  std::optional<std::uint64_t> refresh_again;
  // Change notices that came while a refresh ran or waited, not logged one
  // by one: the refresh logs how many before its next listing.
  std::size_t changes_unlogged = 0;
  // Bytes of descriptions and schemas `tools` holds, and while a listing
  // runs the room set aside for it: all servers' lists share one bound,
  // which counts the larger of the two.
  std::size_t tool_bytes = 0;
  std::size_t tool_room = 0;
  // What cut the list last listed: nothing, its own bound, or what all
  // servers' lists together left of it.
  enum class ToolsCut { none, server, all };
  ToolsCut tools_cut = ToolsCut::none;
  // When the tools were last asked for (the manager's steady time).
  std::optional<std::chrono::steady_clock::time_point> listed_at;
};

class ServerSlot {
 public:
  ServerSlot(std::string key, std::string fingerprint, std::uint64_t timeout_secs,
             std::shared_ptr<const McpClock> clock);

  const std::string& key() const { return key_; }
  // The definition the slot was made for (a user server's identity or a
  // project server's definition hash) and its call timeout; never change.
  const std::string& fingerprint() const { return fingerprint_; }
  std::uint64_t timeout_secs() const { return timeout_secs_; }

  // Runs `f` on the state under the state lock.
  template <class F>
  decltype(auto) locked(F&& f) {
    std::lock_guard guard(state_mutex_);
    return std::forward<F>(f)(state_);
  }

  // Held by a connection thread from before its launch until its client is
  // recorded or, for a generation gone meanwhile, closed again: one process
  // of the slot starts at a time, none for a generation that is gone, so
  // restarts however close never leave two running beyond the close of one.
  std::mutex& launch_mutex() { return launch_mutex_; }

  // Marks the slot stopped (a new generation; error and pid cleared) and
  // takes its client out. The caller closes what it got (close_client)
  // outside every lock.
  std::shared_ptr<McpClient> take_for_stop();
  // Both: logs "stopped" and closes the transport when a client was running.
  void stop();

  // Appends one entry: the time of day (UTC, hh:mm:ss), a space and the
  // cleaned text, keeping at most server_log_cap_bytes. Each further line of
  // a text that holds line feeds begins with the same time, a space and
  // "| ", so no line a server wrote can stand as an entry of its own.
  void log(std::string_view text);
  std::vector<std::string> log_lines() const;

 private:
  const std::string key_;
  const std::string fingerprint_;
  const std::uint64_t timeout_secs_;
  const std::shared_ptr<const McpClock> clock_;
  std::mutex launch_mutex_;
  std::mutex state_mutex_;
  SlotState state_;
  mutable std::mutex log_mutex_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
};

// Logs "stopped" on the slot and ends the client's transport.
void close_stopped_client(ServerSlot& slot, const std::shared_ptr<McpClient>& client);

// Stops every slot: each is marked stopped at once, then their transports
// are closed side by side, so the slowest one bounds the wait.
void stop_slots(const std::vector<std::shared_ptr<ServerSlot>>& slots);

}  // namespace vexlo
