#pragma once
// The MCP server manager (argument key `mcp`): the stored MCP document, the
// secret store, the facts captured at start that launching needs, and one
// slot per running or recently running server. Created once by set-up;
// stop_all runs at exit.
//
// Locks, in order: `servers` before a slot's state or log lock; a slot's
// state lock before `store`. `store` and `active_project` are leaves, taken
// and released before `servers`; `store` is held across every save of
// mcp.json. No lock is held while a transport is closed or a thread waits.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "mcp/config/program_lookup.h"
#include "mcp/mcp_clock.h"
#include "mcp/mcp_doc.h"
#include "mcp/server_slot.h"
#include "mcp/transport/launch.h"

namespace vexlo {

class PathLocks;
namespace platform {
class CredentialStore;
}

// The call timeout of every project server.
constexpr std::uint64_t project_server_timeout_secs = 120;

// Server keys: "u:" + name; "p:" + project key + ":" + name.
std::string user_server_key(std::string_view name);
std::string project_server_key(std::string_view project_key, std::string_view name);

// An open project as the MCP commands hand it over.
struct ProjectRef {
  std::string key;
  std::filesystem::path root;
};

// What the slot of a wanted server carries: the definition's fingerprint and
// the call timeout.
struct SlotIdentity {
  std::string fingerprint;
  std::uint64_t timeout_secs = default_timeout_secs;
};

using SpecOrError = std::expected<LaunchSpec, std::string>;

// A server that may run now, with the definition it runs under.
struct WantedDefinition {
  SlotIdentity identity;
  std::variant<UserServer, ProjectServer> definition;
};

// "mcp." + the first 16 hex digits of SHA-256 over the server key + "." +
// the secret's name: the credential-store entry of one secret.
std::string secret_entry_name(std::string_view server_key, std::string_view name);

struct McpManagerOptions {
  std::shared_ptr<platform::CredentialStore> secrets;
  std::string service_name;  // the application identifier
  std::filesystem::path store_path;
  Doc store;  // the document read at set-up
  // The file at store_path parsed but broke a record rule: the first save
  // keeps it aside first (one that does not parse the writer keeps itself).
  bool keep_store_aside = false;
  std::shared_ptr<PathLocks> documents;
  std::filesystem::path home;
  std::optional<std::string> path_env;
  EnvPairs environment;  // the program's environment at set-up
  Launcher launcher;
  std::shared_ptr<const McpClock> clock;  // null: the real one
};

class McpManager : public std::enable_shared_from_this<McpManager> {
 public:
  static std::shared_ptr<McpManager> create(McpManagerOptions options);

  const McpManagerOptions& options() const { return options_; }
  const McpClock& clock() const { return *clock_; }
  const std::shared_ptr<const McpClock>& clock_ptr() const { return clock_; }

  // The stored document. `change` edits it under the store lock; the whole
  // document is then saved before the lock is released. A failed save keeps
  // the change in memory and answers the writer's text.
  Doc store() const;
  std::vector<UserServer> user_servers() const;
  std::expected<void, std::string> change_store(const std::function<void(Doc&)>& change);

  // The slot of `key` for this identity, made (stopped) when there is none;
  // one made for another identity is replaced and stopped.
  std::shared_ptr<ServerSlot> slot_for(const std::string& key, const SlotIdentity& identity);
  std::shared_ptr<ServerSlot> find_slot(std::string_view key) const;
  // Stops the slot of `key` (it stays in the table); nothing without one.
  void stop_server(std::string_view key);
  // Takes every slot out of the table and stops them all.
  void stop_all();
  // The slot's log lines joined with line feeds; empty without a slot.
  std::string log_text(std::string_view key) const;

  // Secrets in the credential store. An unreadable secret is a missing one;
  // is_secret_set only asks whether the entry exists.
  std::optional<std::string> get_secret(std::string_view key, std::string_view name) const;
  bool is_secret_set(std::string_view key, std::string_view name) const;
  std::expected<void, std::string> set_secret(std::string_view key, std::string_view name, std::string_view value);
  void delete_secret(std::string_view key, std::string_view name);
  // A literal as written; a placeholder from the secret of the entry's own
  // name, else "missing_secret: " + the entry name.
  std::expected<std::string, std::string> resolve_file_value(std::string_view key, std::string_view entry,
                                                             const FileValue& value) const;

  // Launch descriptions with their secrets filled in, or why there is none.
  SpecOrError user_launch_spec(const UserServer& server) const;
  SpecOrError project_launch_spec(const ProjectRef& project, const ProjectServer& server) const;
  // Whether `key` names a server that may run now (an enabled user server;
  // an enabled project server of `project` approved for its current
  // definition hash), what its slot carries and, for launching, the
  // definition that was checked (from the same reading of .mcp.json).
  std::optional<WantedDefinition> wanted_definition(std::string_view key,
                                                    const std::optional<ProjectRef>& project) const;
  std::optional<SlotIdentity> wanted_server(std::string_view key, const std::optional<ProjectRef>& project) const;
  // The launch description of a wanted definition (`project` is the one it
  // was found for).
  SpecOrError launch_spec(const WantedDefinition& wanted, const std::optional<ProjectRef>& project) const;
  // The same for a project server already read from its file.
  std::optional<SlotIdentity> wanted_project_server(const ProjectRef& project, const ProjectServer& server) const;

  // Brings the slots in line with what is wanted for `project` (or the user
  // servers alone), waits up to `wait` while any is connecting, and answers
  // the overview.
  json ensure_project_servers(const std::optional<ProjectRef>& project, std::chrono::milliseconds wait);
  // Starts a stopped or failed slot: connecting with a launch description,
  // or in error with the text that kept it from one.
  void start_server(const std::shared_ptr<ServerSlot>& slot, SpecOrError spec);
  // Stops and starts the server of `key` afresh, when it is wanted (`project`
  // or else the project of the last ensure).
  void restart(std::string_view key, const std::optional<ProjectRef>& project);
  // Marks a listed tool list against the approved snapshot of `key`, making
  // that snapshot from this list when there is none. `save_error` is the
  // writer's text when the new snapshot could not be saved.
  std::vector<ListedTool> apply_tool_list(const std::string& key, const std::vector<ToolEntry>& tools,
                                          std::optional<std::string>* save_error = nullptr);

  // The page's view of every server of `project` and the user.
  json overview(const std::optional<ProjectRef>& project) const;

 private:
  explicit McpManager(McpManagerOptions options);

  std::expected<void, std::string> save_store_locked();
  // Writes the slot's part of one server's overview into `server` (no slot:
  // stopped with nothing); status and error only when `show_status`.
  void slot_summary(const std::shared_ptr<ServerSlot>& slot, const std::vector<std::string>& disabled_tools,
                    bool show_status, json& server) const;
  // The project's servers (appended to `servers`) and the state of its file.
  json project_overview(const ProjectRef& project, json& servers) const;

  McpManagerOptions options_;
  std::shared_ptr<const McpClock> clock_;

  mutable std::mutex store_mutex_;
  Doc store_;
  bool keep_store_aside_ = false;

  mutable std::mutex servers_mutex_;
  std::map<std::string, std::shared_ptr<ServerSlot>, std::less<>> servers_;

  mutable std::mutex active_mutex_;
  std::optional<ProjectRef> active_project_;

  // Tool calls keep their pending tickets and the cancel flags of running
  // calls here, each table under a lock of its own (leaves, like `store`).
};

}  // namespace vexlo
