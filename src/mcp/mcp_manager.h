#pragma once
// The MCP server manager (argument key `mcp`): the stored MCP document, the
// secret store, the facts captured at start that launching needs, and one
// slot per running or recently running server. Created once by set-up;
// stop_all runs at exit.
//
// Locks, in order: `servers` before a slot's state or log lock; a slot's
// state lock before `store`. `store`, `active_project` and the table of
// tool calls are leaves, taken and released before `servers`; `store` is
// held across every save of mcp.json. No lock is held while a transport is
// closed, a tool call runs or a thread waits.
#include <atomic>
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
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "mcp/client/mcp_client.h"
#include "mcp/config/program_lookup.h"
#include "mcp/mcp_clock.h"
#include "mcp/mcp_doc.h"
#include "mcp/server_slot.h"
#include "mcp/transport/launch.h"
#include "platform/slow_peers.h"

namespace vexlo {

class PathLocks;
namespace platform {
class CredentialStore;
}

// The call timeout of every project server.
constexpr std::uint64_t project_server_timeout_secs = 120;

// Limits of tool calls: the argument text, the pending tickets, how long a
// ticket stays valid and how long a call waits for its server to connect.
constexpr std::size_t max_call_argument_bytes = 262'144;
constexpr std::size_t max_pending_calls = 64;
constexpr std::chrono::seconds ticket_lifetime{900};
constexpr std::chrono::seconds call_connect_wait{10};
// Calls of one server that may wait on it at once, preparing ones included;
// more are refused with "server_busy". A call holds a thread of the blocking
// pool while it waits for its server, so a server that holds its calls (or
// never connects) takes this much of the pool at most, and the other servers
// keep the rest of the share that calls of every server have together
// (max_outside_jobs; past it "calls_busy"), which leaves the file tools and
// the MCP screen's own commands threads of their own.
constexpr std::size_t max_calls_per_server = 16;

// What the user decided for a prepared call.
enum class CallDecision { automatic, once, always, deny };
std::optional<CallDecision> call_decision(std::string_view text);

// The form of a server key that allow rules keep: a project server's key
// without its project ("p:" + name); any other key unchanged.
std::string allow_rule_server(std::string_view server_key);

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

// The tool lists the page holds: server key → the `toolsRev` it was given
// with them.
using KnownTools = std::map<std::string, std::string>;

// What an overview carries of each server's tool list. With `lists`, each
// list whole but those `known` names at their current rev; without, each
// list's rev and counts alone, so that the answer's size does not grow with
// the lists. With `only`, that one server's record alone.
struct ToolsShown {
  bool lists = true;
  KnownTools known;
  std::optional<std::string> only;
};

// A server that may run now, with the definition it runs under.
struct WantedDefinition {
  SlotIdentity identity;
  std::variant<UserServer, ProjectServer> definition;
};

// "mcp." + the first 16 hex digits of SHA-256 over the server key + "." +
// the secret's name: the credential-store entry of one secret.
std::string secret_entry_name(std::string_view server_key, std::string_view name);

// A tool call checked by mcp_prepare and parked under its ticket until the
// user's decision redeems it.
struct PendingCall {
  std::string project_key;
  std::string server_key;
  std::string tool;
  std::chrono::steady_clock::time_point created;
  json arguments;             // an object
  bool auto_allowed = false;  // an allow rule covered it when prepared
};

// Outcomes of the manager's commands: the answer, or the error text.
using McpAnswer = std::expected<json, std::string>;
using McpDone = std::expected<void, std::string>;

// What is found at the store's path: the document, or why there is none.
struct McpStoreRead {
  Doc store;  // empty unless the file read as a document
  // The file exists but is no document: it cannot be read, does not parse
  // or breaks a record rule: "<path>: <what is wrong>" (with the line, or
  // the record, where it breaks). Nothing may replace it unseen: the user's
  // servers would go with it.
  std::optional<std::string> unread;
  // The file reads, and holds members the document does not keep
  // (holds_unkept_members): it is kept aside before a save replaces it.
  bool unkept_members = false;
};
McpStoreRead read_mcp_store(const std::filesystem::path& path);
// The refusal of a change while the store's file could not be read
// ("Okunamadı: <path>: <what is wrong>").
std::string store_unread_refusal(const std::string& unread);

struct McpManagerOptions {
  std::shared_ptr<platform::CredentialStore> secrets;
  std::string service_name;  // the application identifier
  std::filesystem::path store_path;
  Doc store;  // the document read at set-up
  // The file at store_path is no document: "<path>: <what is wrong>"
  // (McpStoreRead::unread).
  std::optional<std::string> store_unread;
  // The file at store_path holds members the document does not keep
  // (McpStoreRead::unkept_members).
  bool store_unkept_members = false;
  std::shared_ptr<PathLocks> documents;
  std::filesystem::path home;
  std::optional<std::string> path_env;
  EnvPairs environment;  // the program's environment at set-up
  Launcher launcher;
  std::shared_ptr<const McpClock> clock;  // null: the real one
  // How long initialize and the tool listing of a connection may take
  // together, and a listing after a change notice (tests shorten it).
  std::chrono::milliseconds connect_time_limit = platform::for_slow_peers(vexlo::connect_time_limit);
};

class McpManager : public std::enable_shared_from_this<McpManager> {
 public:
  static std::shared_ptr<McpManager> create(McpManagerOptions options);

  const McpManagerOptions& options() const { return options_; }
  const McpClock& clock() const { return *clock_; }
  const std::shared_ptr<const McpClock>& clock_ptr() const { return clock_; }

  // The stored document. `edit` changes a copy under the store lock; the
  // whole copy is then saved and, only once it is, takes the document's
  // place before the lock is released. An edit that answers an error, and a
  // failed save, leave the document as it was (the error is answered).
  // While the file could not be read, every edit is refused with that error;
  // a save refused for a file found to be no document since counts so too.
  Doc store() const;
  std::vector<UserServer> user_servers() const;
  McpDone edit_store(const std::function<McpDone(Doc&)>& edit);
  McpDone change_store(const std::function<void(Doc&)>& change);
  // Reads the store's file again when it could not be read before; the
  // document read takes the place of the empty one. Every MCP command does
  // this first.
  void retry_store_read();
  // Puts the store's file aside as "<name>.invalid-<unix time>" while it
  // cannot be read, so that the store takes changes again: what is in force
  // (nothing, where the file could not be read at start) is what the next
  // change stores. The name the file now has; none when it reads as a
  // document (again): then it is kept and in force. The writer's message
  // when it cannot be moved.
  std::expected<std::optional<std::filesystem::path>, std::string> set_store_aside();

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
  // servers alone) and waits up to `wait` while any is connecting;
  // ensure_project_servers then answers the overview.
  void ensure_servers(const std::optional<ProjectRef>& project, std::chrono::milliseconds wait);
  ordered_json ensure_project_servers(const std::optional<ProjectRef>& project, std::chrono::milliseconds wait,
                                      const ToolsShown& shown = {});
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
  // Sets aside the room for a listing of `slot`'s tools out of what all
  // servers' lists together may hold (its own list's bound at most) and
  // answers it: the listing then holds no more.
  std::size_t set_aside_tool_room(const std::shared_ptr<ServerSlot>& slot);

  // The page's view of every server of `project` and the user, with the
  // members of each record in the order the page reads them, and
  // `storeError`: "<path>: <error>" while the stored servers could not be
  // read (none are listed then), else null. Each server's `toolsRev` tells its
  // tool list as shown (names, fingerprints, states, switches) apart, and
  // its `toolCounts` ({listed, offered, awaiting}) count the tools from their
  // states and switches; `removedTools` names at most 20 of the approved
  // tools it lists no more and `removedCount` counts them all. A server whose rev is the one `shown.known` names
  // answers `tools` null, the list the page holds being still the same, and
  // nothing of it is copied; without `shown.lists` no server has `tools`.
  ordered_json overview(const std::optional<ProjectRef>& project, const ToolsShown& shown = {}) const;
  // One server's tool list as the overview shows it: {key, toolsRev, tools}
  // (`tools` null while its rev is `known`); "not_found" for a key the
  // overview of `project` does not show.
  std::expected<ordered_json, std::string> tool_list(const std::optional<ProjectRef>& project, const std::string& key,
                                                     const std::optional<std::string>& known) const;

  // Tool calls. prepare_call checks a call and parks it under a new ticket
  // ({ticket, auto, server, scope, tool}, in that order); run_call redeems the ticket with
  // the user's decision and calls the tool (its result, or null after
  // "deny"); cancel_call withdraws a pending ticket or stops its running
  // call. A ticket is pending or running, never neither: run_call moves it
  // from one table to the other in one step.
  std::expected<ordered_json, std::string> prepare_call(const ProjectRef& project, const std::string& server_key,
                                                        const std::string& tool, std::string_view args);
  McpAnswer run_call(const ProjectRef& project, const std::string& ticket, CallDecision decision);
  void cancel_call(const std::string& ticket);
  // cancel_call for every ticket (the page that holds them is gone).
  void cancel_all_calls();
  // Drops a pending ticket; a running call is left alone.
  void withdraw_ticket(const std::string& ticket);
  // The connected slot of a server that may run in `project`, after an
  // ensure that waits up to call_connect_wait when it is not connected.
  std::expected<std::shared_ptr<ServerSlot>, std::string> check_server(const ProjectRef& project, std::string_view key);
  // Whether a rule of the project covers the call; the server's disabled tools.
  bool is_allowed(std::string_view project_key, std::string_view server_key, std::string_view tool) const;
  std::vector<std::string> disabled_tools(std::string_view project_key, std::string_view server_key) const;
  McpDone add_allow_rule(const std::string& project_key, const AllowRule& rule);
  // Every rule of every project ([{project, server, tool}]), and removing one.
  // While the store's file could not be read, the list is refused with that
  // error, as every change is: the rules it holds are not told as none.
  McpAnswer allow_list() const;
  McpDone allow_remove(const std::string& project_key, const std::string& server, const std::string& tool);

  // The user's switches and decisions. A failed save changes nothing, stops
  // nothing and writes no secret.
  McpDone set_enabled(const std::optional<ProjectRef>& project, const std::string& key, bool enabled);
  McpDone set_tool_enabled(const std::optional<ProjectRef>& project, const std::string& key, const std::string& tool,
                           bool enabled);
  McpDone review_project_server(const ProjectRef& project, const std::string& name, const std::string& hash,
                                bool approve);
  // Accepts the tool list the page showed (name → hash): "tools_changed"
  // unless it is exactly the server's current list.
  McpDone accept_tools(const std::optional<ProjectRef>& project, const std::string& key,
                       const std::map<std::string, std::string>& shown);

  // The user's own servers and the secrets of every server.
  McpDone save_user_server(const UserServer& server, const std::map<std::string, std::string>& secrets,
                           const std::optional<std::string>& editing);
  McpDone remove_user_server(const std::string& name);
  McpDone set_server_secret(const std::optional<ProjectRef>& project, const std::string& key, const std::string& name,
                            const std::string& value);

 private:
  explicit McpManager(McpManagerOptions options);

  std::expected<void, std::string> save_store_locked(const Doc& doc);
  // Writes the slot's part of one server's overview into `server` (no slot:
  // stopped with nothing); status and error only when `show_status`; its
  // tools as `shown` asks.
  void slot_summary(const std::shared_ptr<ServerSlot>& slot, const std::vector<std::string>& disabled_tools,
                    bool show_status, const ToolsShown& shown, ordered_json& server) const;
  // The project's servers (appended to `servers`) and the state of its file.
  ordered_json project_overview(const ProjectRef& project, const ToolsShown& shown, ordered_json& servers) const;

  McpManagerOptions options_;
  std::shared_ptr<const McpClock> clock_;

  mutable std::mutex store_mutex_;
  Doc store_;
  std::optional<std::string> store_unread_;
  // The file holds members the document does not keep: the next save keeps
  // it aside first, under the name it then holds (told by the overview).
  bool store_unkept_members_ = false;
  std::optional<std::filesystem::path> store_kept_aside_;

  mutable std::mutex servers_mutex_;
  std::map<std::string, std::shared_ptr<ServerSlot>, std::less<>> servers_;

  mutable std::mutex active_mutex_;
  std::optional<ProjectRef> active_project_;

  // Takes the slot of `key` out of the table and stops it.
  void drop_slot(std::string_view key);

  // One of the max_calls_per_server places of a server, held by a call that
  // may wait on it while the place lives; taken() is false when all were in
  // use.
  class ServerPlace {
   public:
    ServerPlace(McpManager& manager, std::string key);
    ~ServerPlace();
    ServerPlace(const ServerPlace&) = delete;
    ServerPlace& operator=(const ServerPlace&) = delete;
    bool taken() const { return taken_; }

   private:
    McpManager& manager_;
    const std::string key_;
    bool taken_ = false;
  };

  // Pending tickets and the cancel flags of running calls, under one lock (a
  // leaf, like `store`), so that a ticket moves from one to the other at once.
  mutable std::mutex calls_mutex_;
  std::unordered_map<std::string, PendingCall> tickets_;
  std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
  // Places taken per server key (none: no entry).
  std::unordered_map<std::string, std::size_t> server_calls_;
};

}  // namespace vexlo
