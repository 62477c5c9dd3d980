/*
 * Implements the runtime side of a server slot: the text for each status and tool state, the
 * comparison of a listed tool with its approved snapshot, stopping, and a byte-capped log.
 * Stopping takes two steps. take_for_stop marks the slot and takes its client under the state
 * lock, and close_stopped_client then closes that client outside every lock. stop_slots marks
 * every slot first and then closes all their clients at the same time.
 */
#include "mcp/server_slot.h"

#include <thread>

#include "mcp/client/mcp_client.h"
#include "mcp/client/sanitize.h"

namespace vexlo {

std::string_view status_text(ServerStatus status) {
  switch (status) {
    case ServerStatus::stopped:
      return "stopped";
    case ServerStatus::connecting:
      return "connecting";
    case ServerStatus::connected:
      return "connected";
    case ServerStatus::error:
      return "error";
  }
  // Values outside the enumerators fall back to "error".
  return "error";
}

std::string_view tool_state_text(ToolState state) {
  switch (state) {
    case ToolState::ok:
      return "ok";
    case ToolState::changed:
      return "changed";
    case ToolState::added:
      return "new";
  }
  return "new";
}

// With snapshot {"read": "a1"}, a tool "read" with hash "a1" is ok and one with hash "b2" is
// changed. A tool "write" is added.
ToolState state_against(const std::map<std::string, std::string>& snapshot, const ToolEntry& tool) {
  const auto it = snapshot.find(tool.name);
  if (it == snapshot.end()) return ToolState::added;
  return it->second == tool.hash ? ToolState::ok : ToolState::changed;
}

ServerSlot::ServerSlot(std::string key, std::string fingerprint, std::uint64_t timeout_secs,
                       std::shared_ptr<const McpClock> clock)
    : key_(std::move(key)),
      fingerprint_(std::move(fingerprint)),
      timeout_secs_(timeout_secs),
      clock_(clock ? std::move(clock) : std::make_shared<const McpClock>()) {}

std::shared_ptr<McpClient> ServerSlot::take_for_stop() {
  std::lock_guard guard(state_mutex_);
  // Bumping the generation makes any work still running for the old one change nothing.
  ++state_.generation;
  state_.stopped = true;
  state_.status = ServerStatus::stopped;
  state_.error.reset();
  state_.pid.reset();
  // The client is left null, so a second stop gets nothing and neither logs nor closes anything.
  return std::exchange(state_.client, nullptr);
}

void close_stopped_client(ServerSlot& slot, const std::shared_ptr<McpClient>& client) {
  if (!client) return;
  slot.log("stopped");
  client->close();
}

void ServerSlot::stop() { close_stopped_client(*this, take_for_stop()); }

void stop_slots(const std::vector<std::shared_ptr<ServerSlot>>& slots) {
  std::vector<std::pair<std::shared_ptr<ServerSlot>, std::shared_ptr<McpClient>>> live;
  for (const auto& slot : slots) {
    if (auto client = slot->take_for_stop()) live.emplace_back(slot, std::move(client));
  }
  // One client is closed on the calling thread without starting a thread. With none, the loop
  // below does nothing.
  if (live.size() == 1) {
    close_stopped_client(*live[0].first, live[0].second);
    return;
  }
  // The jthread destructors join when the function returns, so it waits for every close.
  std::vector<std::jthread> closers;
  closers.reserve(live.size());
  for (auto& [slot, client] : live) {
    closers.emplace_back([slot, client] { close_stopped_client(*slot, client); });
  }
}

namespace {

// Meant for values 0 to 99, for example 7 gives "07".
std::string two_digits(long long value) {
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// What follows the time on every further line of an entry's text.
constexpr std::string_view further_line_mark = "| ";

}  // namespace

void ServerSlot::log(std::string_view text) {
  const auto since_epoch = clock_->wall_now().time_since_epoch();
  long long secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  if (secs < 0) secs = 0;
  // Seconds are reduced to the time of day, for example 3725 gives "01:02:05 ".
  const std::string time =
      two_digits((secs / 3600) % 24) + ":" + two_digits((secs / 60) % 60) + ":" + two_digits(secs % 60) + " ";
  std::string line = time;
  for (const char c : sanitize_text(text, server_log_line_chars)) {
    line += c;
    if (c == '\n') line.append(time).append(further_line_mark);
  }
  std::lock_guard guard(log_mutex_);
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  // The oldest whole lines are dropped until the total fits. A single line larger than the cap is
  // dropped as well, which leaves the log empty.
  while (bytes_ > server_log_cap_bytes && !lines_.empty()) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
  }
}

std::vector<std::string> ServerSlot::log_lines() const {
  std::lock_guard guard(log_mutex_);
  // The lines are copied under the lock, so callers read them without holding it.
  return {lines_.begin(), lines_.end()};
}

}  // namespace vexlo
