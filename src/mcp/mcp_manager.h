#pragma once
// The MCP server manager (argument key `mcp`): the stored MCP document, the
// facts captured at start that launching needs, and one slot per running or
// recently running server. Created once by set-up; stop_all runs at exit.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "mcp/mcp_doc.h"

namespace vexlo {

namespace platform {
class CredentialStore;
}

enum class ServerStatus { stopped, connecting, connected, error };
std::string_view status_text(ServerStatus status);

// Most bytes a server's log keeps.
constexpr std::size_t server_log_cap_bytes = 204'800;

// The runtime record of one server under its server key.
class ServerSlot {
 public:
  explicit ServerSlot(std::string key) : key_(std::move(key)) {}

  const std::string& key() const { return key_; }
  ServerStatus status() const;
  std::uint64_t generation() const;

  // Hands the slot a live connection; `close` ends its transport.
  void connected(std::function<void()> close);

  // Marks the slot stopped; a live connection is logged as "stopped" and its
  // transport closed.
  void stop();

  // Appends one line, prefixed with the time of day (UTC, hh:mm:ss), keeping
  // at most server_log_cap_bytes.
  void log(std::string_view text);
  std::vector<std::string> log_lines() const;

 private:
  const std::string key_;
  mutable std::mutex state_mutex_;
  ServerStatus status_ = ServerStatus::stopped;
  std::uint64_t generation_ = 0;
  bool stopped_ = false;
  std::function<void()> close_;  // set while a connection is live
  mutable std::mutex log_mutex_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
};

struct McpManagerOptions {
  // The MCP secrets' store, and its service name (the application identifier).
  std::shared_ptr<platform::CredentialStore> secrets;
  std::string service_name;
  std::filesystem::path store_path;
  Doc store;  // the document read at set-up (read_mcp_doc)
  std::filesystem::path home;
  std::optional<std::string> path_env;
};

class McpManager : public std::enable_shared_from_this<McpManager> {
 public:
  static std::shared_ptr<McpManager> create(McpManagerOptions options);

  const McpManagerOptions& options() const { return options_; }
  Doc store() const;

  // Puts `slot` in the table under its key, stopping a slot it replaces.
  void insert_slot(std::shared_ptr<ServerSlot> slot);
  std::shared_ptr<ServerSlot> find_slot(std::string_view key) const;

  // Takes every slot out of the table and stops each, outside the lock.
  void stop_all();

 private:
  explicit McpManager(McpManagerOptions options);

  McpManagerOptions options_;
  std::weak_ptr<McpManager> self_;
  mutable std::mutex store_mutex_;
  Doc store_;
  mutable std::mutex servers_mutex_;
  std::map<std::string, std::shared_ptr<ServerSlot>, std::less<>> servers_;
};

}  // namespace vexlo
