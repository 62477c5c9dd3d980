#pragma once
// The registry of live children's reapers. Every child runs under a reaper
// of its own (reaper_protocol.h), the leader of a session and process group
// of its own, which kills the child's whole tree on request: every
// descendant, whatever session or group it moved to. Whatever is still
// registered is ended when the program exits; a reaper also ends its tree
// by itself once the program is gone, however it ended.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo::platform {

// How long the exit path waits for the registered trees to be gone.
inline constexpr auto exit_kill_limit = std::chrono::seconds(2);
// How often a kill is asked again while a reaper has not exited; from the
// second ask on, this program also kills the reaper's descendants itself (a
// process of the tree may hold its reaper stopped: traced, or stopped again
// and again).
inline constexpr auto kill_again_after = std::chrono::milliseconds(100);
// How often the registered reapers are looked at: one found stopped is
// killed, and what one that ended early left is ended (orphans.h), so that
// either is seen within a second whoever waits on the child.
inline constexpr auto reaper_watch_interval = std::chrono::milliseconds(250);

// What a test sets to open wide a window between the ends and the watcher;
// the program keeps the defaults.
struct ProcessGroupsOptions {
  // How often the watcher looks at the registered reapers.
  std::chrono::milliseconds watch_interval = reaper_watch_interval;
  // How long an end waits for the reapers at most (kill_all).
  std::chrono::milliseconds end_limit = exit_kill_limit;
  // Run by an end that comes while another waits for the registry, just
  // before it waits until the other has listed the reapers it asks.
  std::function<void()> second_end_waits;
  // Run by a second end between its look at whether reaper `pid` has ended
  // and the rounds that kill its tree.
  std::function<void(int pid)> second_end_rounds;
  // Run by the watcher once it has let go of the registry, before it ends
  // what reapers it found ended early left.
  std::function<void()> watcher_ends_orphans;
};

class ProcessGroups {
 public:
  // One registered reaper: its process id, a pidfd of it, this program's
  // end of its control socket and its start (orphans.h). The descriptors
  // stay their owner's; the registry uses them only until `remove`.
  struct Reaper {
    int pid = -1;
    int pidfd = -1;
    int control = -1;
    std::uint64_t start_ticks = 0;
  };

  ProcessGroups() : ProcessGroups(ProcessGroupsOptions{}) {}
  explicit ProcessGroups(ProcessGroupsOptions options) : options_(std::move(options)) {}
  // Stops the watch of the reapers.
  ~ProcessGroups();
  ProcessGroups(const ProcessGroups&) = delete;
  ProcessGroups& operator=(const ProcessGroups&) = delete;

  // Forgets the reaper `pid`; from then on the registry no longer touches its
  // descriptors.
  void remove(int pid);
  // Asks every registered reaper to kill its tree and forgets them, waiting
  // (exit_kill_limit at most) until every one has exited, killing the
  // descendants of those that take longer than kill_again_after itself. From
  // then on the registry is closed: `start` refuses to start anything. A
  // call while another runs waits for nothing the other waits for: once the
  // other has listed the reapers it asks (the watcher, a start or a release
  // may hold the registry a moment before), it kills the descendants of
  // every one of them that has not exited yet (one held stopped cannot kill
  // its tree), round after round until one finds none alive
  // (exit_kill_limit at most), ends what each that ended early left, and
  // returns. With `by`, neither waits past it either.
  void kill_all(std::optional<std::chrono::steady_clock::time_point> by = std::nullopt);

  // Runs `start_reaper` (which starts a reaper and answers it, or an error
  // number) under the registry's lock and registers it. An exit in progress
  // therefore either ends the new tree or keeps it from starting
  // (ECANCELED). Makes this program the subreaper of what it starts and
  // counts the reaper as one of its own (orphans.h), and watches it from
  // then on (reaper_watch_interval).
  std::expected<Reaper, int> start(const std::function<std::expected<Reaper, int>()>& start_reaper);

  // Asks a reaper to kill its tree: shuts down this program's end of its
  // control socket (which the reaper reads as the end of the program), and
  // lets it go on should a process of its tree have stopped it.
  static void request_kill(const Reaper& reaper);
  // Lets a reaper go on should a process of its tree have stopped it.
  static void resume(int pidfd);

  // Whether the reaper of pidfd `pidfd` has ended (reaped or not), without
  // waiting.
  static bool has_ended(int pidfd);
  // Whether a reaper's end (seen through its pidfd as ended, not reaped
  // yet) was an early one: it did not exit with code 0, the end of a tree
  // that was asked to end or ended by itself. A reaper whose end a tracer
  // still holds counts as early.
  static bool ended_early(int pid);

 private:
  // Every reaper_watch_interval until stopped or none is registered: kills
  // each registered reaper found stopped, and ends what each that ended
  // early left.
  void watch(std::stop_token stop);
  // A second end's work (kill_all), with `asked` held.
  void end_again(std::unique_lock<std::mutex>& asked, std::optional<std::chrono::steady_clock::time_point> by);

  const ProcessGroupsOptions options_;

  std::mutex mutex_;
  std::map<int, Reaper> reapers_;
  // Those whose orphans the watcher has ended, or is on its way to end.
  std::set<int> orphans_ended_;
  bool closed_ = false;
  // Under asked_mutex_: an end has begun; the first has listed the reapers
  // it asks (`asked_`, until it is done with their descriptors).
  std::mutex asked_mutex_;
  bool ending_ = false;
  bool listed_ = false;
  std::condition_variable listed_now_;
  std::vector<Reaper> asked_;
  bool watching_ = false;
  std::condition_variable_any watch_wake_;
  std::jthread watcher_;
};

}  // namespace vexlo::platform
