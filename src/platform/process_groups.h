#pragma once
// The registry of live child sessions. Every child leads a session (and a
// process group) of its own; a kill reaches every process of that session,
// also those a descendant moved to a group of their own (set -m, setpgid,
// GNU timeout). Only a process that left the session on purpose (setsid, a
// daemon) escapes it. Whatever is still registered is killed when the
// program exits.
#include <expected>
#include <functional>
#include <mutex>
#include <set>

namespace vexlo::platform {

class ProcessGroups {
 public:
  void add(int pgid);
  void remove(int pgid);
  // Kills every process of every registered session and forgets them,
  // waiting (a short while at most) until none is left. From then on the
  // registry is closed: a session added later is killed at once and `start`
  // refuses to start anything.
  void kill_all();
  // Sends SIGKILL to every process of the session that `pgid` leads: each of
  // its process groups (a gone one is ignored).
  static void kill_group(int pgid);
  // Whether any process of the session that `pgid` leads is still alive (a
  // zombie is not).
  static bool session_alive(int pgid);

  // Runs `start_child` (which starts a child as the leader of a new group
  // and answers its process id, or an error number) under the registry's
  // lock and registers the new group. An exit in progress therefore either
  // kills the new group or keeps it from starting (ECANCELED).
  std::expected<int, int> start(const std::function<std::expected<int, int>()>& start_child);

 private:
  std::mutex mutex_;
  std::set<int> groups_;
  bool closed_ = false;
};

}  // namespace vexlo::platform
