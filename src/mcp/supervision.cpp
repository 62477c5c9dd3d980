// Which servers run, and keeping them running: ensure, start, the connection
// thread, the client's events, restarts with growing delays, and tool-list
// refreshes.
#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "mcp/client/mcp_client.h"
#include "mcp/config/definition_hash.h"
#include "mcp/mcp_manager.h"
#include "platform/slow_peers.h"

namespace vexlo {
namespace {

using Clock = std::chrono::steady_clock;

// Exits within this window count towards the restart limit; a failed start
// is retried by an ensure only after it.
constexpr auto recent_window = std::chrono::seconds(60);
// on_closed restarts only while fewer than this many exits fall in the window. With 3, the exits
// counted as earlier 0, 1 and 2 restart after 1, 2 and 4 s. A fourth exit within the window sets a
// restart_limit error instead.
constexpr std::size_t restart_limit = 3;
// How often ensure_servers checks again for slots still connecting while it waits.
constexpr auto ensure_poll = std::chrono::milliseconds(50);
// The least time between two listings of one server's tools.
constexpr auto tools_relist_interval = std::chrono::seconds(5);

// Known close reasons get readable wording for the log and the slot error; any other reason is
// passed through as it stands.
std::string exit_wording(const std::string& reason) {
  if (reason == closed_eof) return "the server stopped";
  if (reason == closed_session_expired) return "the HTTP session expired";
  if (reason == closed_message_too_large) return "the server sent a message larger than 8 MB";
  if (reason == transport_closed_error) return "the server stopped reading its input";
  if (reason == closed_input) return "the server closed its input";
  return reason;
}

// The value is clamped in uint64 before the cast, so a huge value cannot turn into a negative
// count of seconds.
std::chrono::seconds launcher_timeout(std::uint64_t secs) {
  // A hand-edited timeout beyond what the duration holds is bounded.
  constexpr std::uint64_t most = static_cast<std::uint64_t>(std::chrono::seconds::max().count());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(secs, most)));
}

// Starts a detached thread; false when the system has none to give.
template <class... Args>
bool start_thread(Args&&... args) {
  // The std::thread constructor throws std::system_error when no thread can be created; callers
  // then log or record no_thread.
  try {
    std::thread(std::forward<Args>(args)...).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// This is the text used both in the log and as the slot's error when start_thread returns false.
constexpr std::string_view no_thread = "no thread could be started";

// A null client is allowed, as when a slot is taken over before any client was recorded.
void close_client(const std::shared_ptr<McpClient>& client) {
  if (client) client->close();
}

// Declared ahead because connect_server's event callback calls it.
void on_client_event(const std::weak_ptr<McpManager>& weak_manager, const std::weak_ptr<ServerSlot>& weak_slot,
                     std::uint64_t generation, const ClientEvent& event);

// Lists the slot's tools within the room all servers' lists leave it, and
// records what the list holds and what cut it.
std::expected<std::vector<ToolEntry>, std::string> list_within_room(McpManager& manager,
                                                                    const std::shared_ptr<ServerSlot>& slot,
                                                                    McpClient& client, Clock::time_point deadline) {
  // The room is recorded in the slot as tool_room, so a listing of another slot at the same time
  // counts it as taken.
  const std::size_t room = manager.set_aside_tool_room(slot);
  ListCut cut;
  auto tools = client.list_tools(deadline, room, &cut);
  const std::size_t bytes = tools ? held_tool_bytes(*tools) : 0;
  slot->locked([&](SlotState& s) {
    // The reservation is dropped whether or not the listing succeeded. After a success, tool_bytes
    // takes its place in the other slots' sums.
    s.tool_room = 0;
    if (!tools) return;
    s.tool_bytes = bytes;
    // none when nothing was cut. all when the room was below the per-server maximum, so other
    // servers' lists limited it. server when the full per-server room was given and this server's
    // own list overran it.
    s.tools_cut = !cut.any()                      ? SlotState::ToolsCut::none
                  : room < tools_max_server_bytes ? SlotState::ToolsCut::all
                                                  : SlotState::ToolsCut::server;
  });
  return tools;
}

// Lists the tools again after a change notice, then again for a notice that
// came meanwhile, so one thread at most refreshes a slot; each listing comes
// tools_relist_interval after the one before at the earliest, so a server
// that announces changes however often is listed at that rate at most.
void refresh_tools(const std::weak_ptr<McpManager>& weak_manager, const std::shared_ptr<ServerSlot>& slot,
                   std::shared_ptr<const McpClock> clock, std::uint64_t generation) {
  // Each pass makes one listing; the loop ends when no notice came during the pass.
  for (;;) {
    const auto listed_at = slot->locked([](SlotState& s) { return s.listed_at; });
    if (listed_at) {
      // Rounded up so the sleep never ends early: listed 2 s ago with a 5 s interval gives 3000
      // ms.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*listed_at + tools_relist_interval - clock->now());
      if (wait.count() > 0) clock->sleep_for(wait);
    }
    // The manager is locked afresh on each pass and released before the next wait, so a sleeping
    // refresh does not keep it alive.
    auto manager = weak_manager.lock();
    std::size_t unlogged = 0;
    auto client = slot->locked([&](SlotState& s) {
      // The count is taken and cleared on every pass, even when the connection has changed, so no
      // count carries into a later line.
      unlogged = std::exchange(s.changes_unlogged, 0);
      // The slot moved to another connection since the notice, so nothing is listed. listed_at is
      // set only when a listing actually goes out.
      if (s.generation != generation) return std::shared_ptr<McpClient>();
      s.listed_at = clock->now();
      return s.client;
    });
    if (unlogged > 0) slot->log("server reported " + std::to_string(unlogged) + " more change(s) of its tool list");
    if (client && manager) {
      // This deadline uses the steady clock, while the relist interval above uses the manager's
      // clock.
      auto tools = list_within_room(*manager, slot, *client, Clock::now() + manager->options().connect_time_limit);
      if (!tools) {
        slot->log("could not refresh tools: " + tools.error());
      } else {
        std::optional<std::string> save_error;
        // apply_tool_list marks each tool against the saved snapshot; tools whose state is not ok
        // cannot be called.
        auto marked = manager->apply_tool_list(slot->key(), *tools, &save_error);
        if (save_error) slot->log("could not save tool snapshot: " + *save_error);
        const auto blocked =
            std::count_if(marked.begin(), marked.end(), [](const ListedTool& t) { return t.state != ToolState::ok; });
        slot->locked([&](SlotState& s) {
          // The list is kept only if the slot is still on the connection that this pass listed.
          if (s.generation == generation) s.tools = std::move(marked);
        });
        if (blocked > 0) {
          slot->log(std::to_string(blocked) + " tool(s) changed since approval: blocked until re-approved");
        }
      }
    }
    manager.reset();
    const auto next = slot->locked([](SlotState& s) {
      // The check for another notice and the clearing of refreshing happen in one locked step. A
      // later notice then either sets refresh_again before this step or finds refreshing false and
      // starts its own thread, so no notice is lost.
      auto again = std::exchange(s.refresh_again, std::nullopt);
      if (!again) s.refreshing = false;
      return again;
    });
    if (!next) return;
    // The next pass uses the generation of the newest notice.
    generation = *next;
  }
}

// The body of a connection thread: launch, initialize, list the tools and
// record the outcome while the slot is still at `generation`.
void connect_server(LaunchSpec spec, std::weak_ptr<McpManager> weak_manager, std::shared_ptr<ServerSlot> slot,
                    std::uint64_t generation) {
  // With the manager gone, nothing is launched or recorded.
  auto manager = weak_manager.lock();
  if (!manager) return;
  std::weak_ptr<ServerSlot> weak_slot = slot;
  // The callback keeps only weak pointers and this connection's generation, so events from this
  // client after a restart are recognised as stale.
  auto shared = McpClientShared::create([weak_manager, weak_slot, generation](const ClientEvent& event) {
    on_client_event(weak_manager, weak_slot, generation, event);
  });
  LogSink sink = [weak_slot](const std::string& line) {
    if (auto s = weak_slot.lock()) s->log(line);
  };

  // fail acts only while the slot is still at this generation. Raising the generation makes later
  // events and steps of this connection stale. The client is taken out under the lock and closed
  // outside it.
  auto fail = [&](const std::string& text) {
    auto taken = slot->locked([&](SlotState& s) -> std::optional<std::shared_ptr<McpClient>> {
      if (s.generation != generation) return std::nullopt;
      s.status = ServerStatus::error;
      s.error = text;
      ++s.generation;
      return std::exchange(s.client, nullptr);
    });
    if (!taken) return;
    slot->log("connection failed: " + text);
    close_client(*taken);
  };

  // Without a launcher, the slot is marked as an error rather than left connecting.
  if (!manager->options().launcher) return fail("spawn_failed: no launcher");
  // launch_mutex keeps this slot's launches one at a time. Checking the generation after taking it
  // drops a launch whose start has already been replaced.
  std::unique_lock launching(slot->launch_mutex());
  // This returns without failing, because a newer generation owns the slot's status.
  if (!slot->locked([&](SlotState& s) { return s.generation == generation; })) return;
  auto transport =
      manager->options().launcher(spec, shared->inbound_handler(), sink, launcher_timeout(slot->timeout_secs()));
  if (!transport) return fail(transport.error());
  shared->set_transport(*transport);
  auto client = std::make_shared<McpClient>(shared, *transport);
  // The client and pid are recorded only while current, so that a stop or restart can find the
  // client and close it.
  const bool current = slot->locked([&](SlotState& s) {
    if (s.generation != generation) return false;
    s.pid = (*transport)->pid();
    s.client = client;
    return true;
  });
  // The client closes its transport as it goes, before the next launch.
  if (!current) return;
  // The lock is released only once the client is in the slot; the handshake and listing run
  // without it.
  launching.unlock();

  // One deadline for the handshake and the whole listing.
  const auto deadline = Clock::now() + manager->options().connect_time_limit;
  // A failed handshake marks the slot as an error through fail.
  if (auto ok = client->initialize(deadline); !ok) return fail(ok.error());
  std::vector<ToolEntry> tools;
  // A server without tools skips listing and is treated as having an empty list.
  if (client->has_tools()) {
    // Setting listed_at before the first listing makes a change notice that arrives right after
    // connecting wait out the relist interval.
    slot->locked([&](SlotState& s) { s.listed_at = manager->clock().now(); });
    auto listed = list_within_room(*manager, slot, *client, deadline);
    if (!listed) return fail(listed.error());
    tools = std::move(*listed);
  }
  std::optional<std::string> save_error;
  // The list is applied even when empty, so the first connection of a key still creates its
  // snapshot.
  auto marked = manager->apply_tool_list(slot->key(), tools, &save_error);
  if (save_error) slot->log("could not save tool snapshot: " + *save_error);
  const auto count = marked.size();
  const std::string protocol = client->protocol_version();
  // The slot becomes connected only if no stop or restart came during the handshake. Otherwise
  // this thread closes the client it made.
  const bool connected = slot->locked([&](SlotState& s) {
    if (s.generation != generation) return false;
    s.protocol = protocol;
    s.status = ServerStatus::connected;
    s.error.reset();
    s.tools = std::move(marked);
    return true;
  });
  if (!connected) return close_client(client);
  slot->log("connected (protocol " + protocol + "), " + std::to_string(count) + " tool(s)");
}

// The thread sleeps on the manager's clock, then restarts only if the slot is still at the
// generation on_closed left. Any start, stop or failure in between changes the generation and
// cancels this restart. Passing nullopt uses the active project.
void restart_after_delay(std::weak_ptr<McpManager> weak_manager, std::shared_ptr<const McpClock> clock,
                         std::shared_ptr<ServerSlot> slot, std::uint64_t generation, std::chrono::seconds delay) {
  clock->sleep_for(delay);
  auto manager = weak_manager.lock();
  if (!manager) return;
  const bool current = slot->locked([&](SlotState& s) { return s.generation == generation; });
  if (current) manager->restart(slot->key(), std::nullopt);
}

void on_closed(const std::shared_ptr<McpManager>& manager, const std::shared_ptr<ServerSlot>& slot,
               std::uint64_t generation, const std::string& reason) {
  struct Exit {
    std::shared_ptr<McpClient> client;
    std::size_t earlier = 0;
  };
  const auto now = manager->clock().now();
  auto exit = slot->locked([&](SlotState& s) -> std::optional<Exit> {
    // An event from an older connection, or one after the slot was stopped, is ignored.
    if (s.generation != generation || s.stopped) return std::nullopt;
    Exit e{std::exchange(s.client, nullptr), 0};
    // generation + 1 makes this client's later events, and any steps of its connection thread,
    // stale.
    s.generation = generation + 1;
    s.pid.reset();
    // On a machine the slow-peer factor calls slow a server's starts take
    // longer, and so do its exits: they count within as much longer a window.
    std::erase_if(s.recent_exits, [&](Clock::time_point t) {
      // Exits older than the widened window are dropped before counting, so only recent exits
      // limit restarts.
      return std::chrono::duration_cast<std::chrono::seconds>(now - t) >= platform::for_slow_peers(recent_window);
    });
    // earlier counts the exits still in the window before this one, which makes it 0 for a first
    // exit.
    e.earlier = s.recent_exits.size();
    s.recent_exits.push_back(now);
    s.status = ServerStatus::error;
    return e;
  });
  if (!exit) return;
  std::optional<std::string> report;
  // The exit report is read outside the slot lock, since getting it may wait for the process.
  if (exit->client) report = exit->client->transport()->exit_report();  // may wait for the process
  std::string line = "server_exited: " + exit_wording(reason);
  if (report) line += " (" + *report + ")";
  slot->log(line);
  const bool restart = exit->earlier < restart_limit;
  // The restart_limit prefix is what ensure_servers checks to leave the slot alone. restart()
  // still starts it when called directly.
  slot->locked([&](SlotState& s) { s.error = restart ? line : "restart_limit: " + line; });
  close_client(exit->client);
  if (!restart) return;
  // The delay doubles with each recent exit: earlier 0 gives 1 s, 1 gives 2 s, 2 gives 4 s.
  const auto delay = std::chrono::seconds(1LL << exit->earlier);
  slot->log("restarting in " + std::to_string(delay.count()) + " s");
  // The generation is read after on_closed's own update; restart_after_delay compares against it.
  const auto current = slot->locked([](SlotState& s) { return s.generation; });
  if (!start_thread(restart_after_delay, std::weak_ptr<McpManager>(manager), manager->clock_ptr(), slot, current,
                    delay)) {
    slot->log("restart failed: " + std::string(no_thread));
  }
}

void on_client_event(const std::weak_ptr<McpManager>& weak_manager, const std::weak_ptr<ServerSlot>& weak_slot,
                     std::uint64_t generation, const ClientEvent& event) {
  auto manager = weak_manager.lock();
  auto slot = weak_slot.lock();
  // Events that arrive after the manager or the slot is gone are dropped.
  if (!manager || !slot) return;
  switch (event.kind) {
    case ClientEvent::Kind::tools_changed: {
      // The notice that starts a refresh is logged; those that come while it
      // runs are counted, and logged as one line before the next listing, so
      // that a flood of them does not push the log's other lines out.
      const bool start = slot->locked([&](SlotState& s) {
        // A refresh is already running, so this records the generation for another pass and counts
        // the notice instead of logging it.
        if (s.refreshing) {
          s.refresh_again = generation;
          ++s.changes_unlogged;
          return false;
        }
        s.refreshing = true;
        return true;
      });
      if (start) slot->log("server reported a changed tool list");
      // If no thread can start, both flags are cleared so that a later notice can start a refresh.
      if (start && !start_thread(refresh_tools, weak_manager, slot, manager->clock_ptr(), generation)) {
        slot->locked([](SlotState& s) {
          s.refreshing = false;
          s.refresh_again.reset();
        });
        slot->log("could not refresh tools: " + std::string(no_thread));
      }
      break;
    }
    case ClientEvent::Kind::log:
      slot->log(event.text);
      break;
    case ClientEvent::Kind::closed:
      // The close reason travels in event.text.
      on_closed(manager, slot, generation, event.text);
      break;
  }
}

}  // namespace

// Does nothing while the slot is connecting or connected. Otherwise it opens a new generation and
// clears the old tool list. A spec error marks the slot as an error without launching; a good spec
// hands the launch to a detached connect_server thread.
void McpManager::start_server(const std::shared_ptr<ServerSlot>& slot, SpecOrError spec) {
  const auto now = clock_->now();
  const auto generation = slot->locked([&](SlotState& s) -> std::optional<std::uint64_t> {
    if (s.status == ServerStatus::connecting || s.status == ServerStatus::connected) return std::nullopt;
    ++s.generation;
    s.stopped = false;
    // ensure_servers reads started_at, and does not retry an error slot started within
    // recent_window.
    s.started_at = now;
    s.tools.clear();
    s.tool_bytes = 0;
    s.tools_cut = SlotState::ToolsCut::none;
    if (spec) {
      s.status = ServerStatus::connecting;
      s.error.reset();
    } else {
      s.status = ServerStatus::error;
      s.error = spec.error();
    }
    return s.generation;
  });
  if (!generation) return;
  if (!spec) {
    slot->log("not started: " + spec.error());
    return;
  }
  // If no thread can start, the slot is marked as an error and its generation raised, but only
  // while this start is still current.
  if (!start_thread(connect_server, std::move(*spec), weak_from_this(), slot, *generation)) {
    const bool current = slot->locked([&](SlotState& s) {
      if (s.generation != *generation) return false;
      s.status = ServerStatus::error;
      s.error = std::string(no_thread);
      ++s.generation;
      return true;
    });
    if (current) slot->log("connection failed: " + std::string(no_thread));
  }
}

void McpManager::restart(std::string_view key, const std::optional<ProjectRef>& project) {
  std::optional<ProjectRef> in_use = project;
  // Without a project, the active project is read under active_mutex_.
  if (!in_use) {
    std::lock_guard guard(active_mutex_);
    in_use = active_project_;
  }
  auto wanted = wanted_definition(key, in_use);
  // A key that is no longer wanted is not restarted.
  if (!wanted) return;
  SpecOrError spec = launch_spec(*wanted, in_use);
  auto slot = slot_for(std::string(key), wanted->identity);
  slot->stop();
  // stopped is cleared even if start_server declines below, because on_closed ignores every event
  // from a slot marked stopped.
  slot->locked([](SlotState& s) { s.stopped = false; });
  start_server(slot, std::move(spec));
}

// Each other slot counts as the larger of its held bytes and its reserved room, so two listings at
// once cannot take the same share. For example, total 10, server maximum 4 and others 8 give a
// room of 2; others of 10 or more give 0.
std::size_t McpManager::set_aside_tool_room(const std::shared_ptr<ServerSlot>& slot) {
  std::lock_guard guard(servers_mutex_);
  std::size_t others = 0;
  for (const auto& [key, other] : servers_) {
    // Each slot's own lock is taken while servers_mutex_ is held.
    if (other != slot) others += other->locked([](SlotState& s) { return std::max(s.tool_bytes, s.tool_room); });
  }
  const std::size_t room =
      others >= tools_max_total_bytes ? 0 : std::min(tools_max_total_bytes - others, tools_max_server_bytes);
  slot->locked([&](SlotState& s) { s.tool_room = room; });
  return room;
}

// The first list seen for a key becomes its snapshot and is saved. Later lists are only compared
// with that snapshot, never written into it. A failed save is reported through save_error when it
// is given.
std::vector<ListedTool> McpManager::apply_tool_list(const std::string& key, const std::vector<ToolEntry>& tools,
                                                    std::optional<std::string>* save_error) {
  std::lock_guard guard(store_mutex_);
  auto snapshot = store_.tool_snapshots.find(key);
  if (snapshot == store_.tool_snapshots.end()) {
    std::map<std::string, std::string> hashes;
    // If a name appears twice, the later entry's hash is the one kept.
    for (const auto& tool : tools) hashes.insert_or_assign(tool.name, tool.hash);
    snapshot = store_.tool_snapshots.emplace(key, std::move(hashes)).first;
    auto saved = save_store_locked(store_);
    if (!saved && save_error) *save_error = saved.error();
  }
  std::vector<ListedTool> marked;
  marked.reserve(tools.size());
  // state_against gives each tool's state against the snapshot; any state other than ok blocks
  // calls to that tool.
  for (const auto& tool : tools) marked.push_back(ListedTool{tool, state_against(snapshot->second, tool)});
  return marked;
}

ordered_json McpManager::ensure_project_servers(const std::optional<ProjectRef>& project,
                                                std::chrono::milliseconds wait, const ToolsShown& shown) {
  // Waits up to wait for starts to settle before building the overview.
  ensure_servers(project, wait);
  return overview(project, shown);
}

void McpManager::ensure_servers(const std::optional<ProjectRef>& project, std::chrono::milliseconds wait) {
  if (project) {
    std::lock_guard guard(active_mutex_);
    // The project is recorded as active; restart() uses it when no project is given.
    active_project_ = project;
  }
  // The wanted servers, user servers first; their launch descriptions are
  // built only for those that start, so polling reads no secret.
  struct Wanted {
    std::string key;
    WantedDefinition definition;
  };
  std::vector<Wanted> wanted;
  // keys collects every wanted key; slots outside it are stopped below.
  std::set<std::string, std::less<>> keys;
  for (const auto& server : user_servers()) {
    // A name stored twice (a hand-edited document) counts once, as its first
    // enabled entry: two definitions would replace each other's slot.
    if (!server.enabled || !keys.insert(user_server_key(server.name)).second) continue;
    wanted.push_back({user_server_key(server.name),
                      WantedDefinition{SlotIdentity{server_identity(server), server.timeout_secs}, server}});
  }
  if (project) {
    // Only servers for which wanted_project_server returns an identity are kept.
    const ProjectFile file = read_project_file(project->root);
    for (const auto& server : file.definitions.servers) {
      if (auto identity = wanted_project_server(*project, server)) {
        keys.insert(project_server_key(project->key, server.name));
        wanted.push_back(
            {project_server_key(project->key, server.name), WantedDefinition{std::move(*identity), server}});
      }
    }
  }

  std::vector<std::shared_ptr<ServerSlot>> unwanted;
  {
    std::lock_guard guard(servers_mutex_);
    // Unwanted slots are taken out of the map under the lock and stopped after it is released.
    for (auto it = servers_.begin(); it != servers_.end();) {
      if (keys.contains(it->first)) {
        ++it;
      } else {
        unwanted.push_back(std::move(it->second));
        it = servers_.erase(it);
      }
    }
  }
  stop_slots(unwanted);

  const auto now = clock_->now();
  for (const auto& w : wanted) {
    auto slot = slot_for(w.key, w.definition.identity);
    const bool start = slot->locked([&](SlotState& s) {
      switch (s.status) {
        case ServerStatus::stopped:
          return true;
        case ServerStatus::error:
          // An error slot started within the window is left alone, so a failing server is retried
          // at most once per window.
          if (s.started_at && now - *s.started_at <= recent_window) return false;
          // A slot stopped by the restart limit is not started by ensure.
          return !(s.error && s.error->starts_with("restart_limit"));
        case ServerStatus::connecting:
        case ServerStatus::connected:
          return false;
      }
      return false;
    });
    // The launch description is built only here, for slots that actually start.
    if (start) start_server(slot, launch_spec(w.definition, project));
  }

  // The wait runs on the steady clock and ends early once no slot is connecting.
  const auto waited_from = Clock::now();
  while (Clock::now() - waited_from < wait) {
    bool connecting = false;
    {
      std::lock_guard guard(servers_mutex_);
      for (const auto& [key, slot] : servers_) {
        // Any connecting slot keeps the wait going, including slots this call did not start.
        connecting = slot->locked([](SlotState& s) { return s.status == ServerStatus::connecting; });
        if (connecting) break;
      }
    }
    if (!connecting) break;
    std::this_thread::sleep_for(ensure_poll);
  }
}

}  // namespace vexlo
