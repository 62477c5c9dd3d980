#include "mcp/mcp_manager.h"

#include <chrono>
#include <utility>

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
  return "error";
}

ServerStatus ServerSlot::status() const {
  std::lock_guard guard(state_mutex_);
  return status_;
}

std::uint64_t ServerSlot::generation() const {
  std::lock_guard guard(state_mutex_);
  return generation_;
}

void ServerSlot::connected(std::function<void()> close) {
  std::lock_guard guard(state_mutex_);
  ++generation_;
  stopped_ = false;
  status_ = ServerStatus::connected;
  close_ = std::move(close);
}

void ServerSlot::stop() {
  std::function<void()> close;
  {
    std::lock_guard guard(state_mutex_);
    ++generation_;
    stopped_ = true;
    status_ = ServerStatus::stopped;
    close.swap(close_);
  }
  if (close) {
    log("stopped");
    close();
  }
}

namespace {
std::string two_digits(long long v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + v / 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}
}  // namespace

void ServerSlot::log(std::string_view text) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  long long secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  if (secs < 0) secs = 0;
  std::string line = two_digits((secs / 3600) % 24) + ":" + two_digits((secs / 60) % 60) + ":" + two_digits(secs % 60);
  line += ' ';
  line += text;
  std::lock_guard guard(log_mutex_);
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  while (bytes_ > server_log_cap_bytes && !lines_.empty()) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
  }
}

std::vector<std::string> ServerSlot::log_lines() const {
  std::lock_guard guard(log_mutex_);
  return {lines_.begin(), lines_.end()};
}

McpManager::McpManager(McpManagerOptions options) : options_(std::move(options)), store_(options_.store) {}

std::shared_ptr<McpManager> McpManager::create(McpManagerOptions options) {
  std::shared_ptr<McpManager> manager(new McpManager(std::move(options)));
  manager->self_ = manager;
  return manager;
}

Doc McpManager::store() const {
  std::lock_guard guard(store_mutex_);
  return store_;
}

void McpManager::insert_slot(std::shared_ptr<ServerSlot> slot) {
  std::lock_guard guard(servers_mutex_);
  auto [it, inserted] = servers_.try_emplace(slot->key(), slot);
  if (!inserted) {
    if (it->second != slot) it->second->stop();
    it->second = std::move(slot);
  }
}

std::shared_ptr<ServerSlot> McpManager::find_slot(std::string_view key) const {
  std::lock_guard guard(servers_mutex_);
  auto it = servers_.find(key);
  return it == servers_.end() ? nullptr : it->second;
}

void McpManager::stop_all() {
  std::map<std::string, std::shared_ptr<ServerSlot>, std::less<>> slots;
  {
    std::lock_guard guard(servers_mutex_);
    slots.swap(servers_);
  }
  for (auto& [key, slot] : slots) slot->stop();
}

}  // namespace vexlo
