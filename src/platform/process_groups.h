#pragma once
// The registry of live children's reapers. Every child runs under a reaper
// of its own (reaper_protocol.h), the leader of a session and process group
// of its own, which kills the child's whole tree on request: every
// descendant, whatever session or group it moved to. Whatever is still
// registered is ended when the program exits; a reaper also ends its tree
// by itself once the program is gone, however it ended.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <mutex>

namespace vexlo::platform {

// How long the exit path waits for the registered trees to be gone.
inline constexpr auto exit_kill_limit = std::chrono::seconds(2);
// How often a kill is asked again while a reaper has not exited; from the
// second ask on, this program also kills the reaper's descendants itself (a
// process of the tree may hold its reaper stopped: traced, or stopped again
// and again).
inline constexpr auto kill_again_after = std::chrono::milliseconds(100);

class ProcessGroups {
 public:
  // One registered reaper: its process id, a pidfd of it and this program's
  // end of its control socket. The descriptors stay their owner's; the
  // registry uses them only until `remove`.
  struct Reaper {
    int pid = -1;
    int pidfd = -1;
    int control = -1;
  };

  // Forgets the reaper `pid`; from then on the registry no longer touches its
  // descriptors.
  void remove(int pid);
  // Asks every registered reaper to kill its tree and forgets them, waiting
  // (exit_kill_limit at most) until every one has exited, killing the
  // descendants of those that take longer than kill_again_after itself. From
  // then on the registry is closed: `start` refuses to start anything.
  void kill_all();

  // Runs `start_reaper` (which starts a reaper and answers it, or an error
  // number) under the registry's lock and registers it. An exit in progress
  // therefore either ends the new tree or keeps it from starting
  // (ECANCELED).
  std::expected<Reaper, int> start(const std::function<std::expected<Reaper, int>()>& start_reaper);

  // Asks a reaper to kill its tree: shuts down this program's end of its
  // control socket (which the reaper reads as the end of the program), and
  // lets it go on should a process of its tree have stopped it.
  static void request_kill(const Reaper& reaper);
  // Lets a reaper go on should a process of its tree have stopped it.
  static void resume(int pidfd);

 private:
  std::mutex mutex_;
  std::map<int, Reaper> reapers_;
  bool closed_ = false;
};

}  // namespace vexlo::platform
