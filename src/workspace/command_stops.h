#pragma once
// The stops of the running commands and searches, by the id of their tool
// call: runs under one id share one flag, which tool_kill_command raises. A
// stop may come before its run (the two calls cross); it is kept for that
// run, but only for a while and only so many of them, so that a stop whose
// run never comes (refused, or ended before the stop was read) neither stays
// in memory for good nor stops a later run that happens to have its id.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

struct CommandStopBounds {
  // Stops waiting for their run, at most; past it the oldest goes.
  std::size_t max_waiting = 64;
  // How long a stop waits for its run: one that comes later runs.
  std::chrono::steady_clock::duration wait_for_run = std::chrono::seconds(30);
};

class CommandStops {
 public:
  using Clock = std::chrono::steady_clock;
  using Bounds = CommandStopBounds;

  explicit CommandStops(Bounds bounds = {}, std::function<Clock::time_point()> now = Clock::now);

  // Registers a run under `id`: the flag of the runs under it now, raised
  // when a stop for it came no longer than wait_for_run ago.
  std::shared_ptr<std::atomic<bool>> start(std::string_view id);
  // Ends one run under `id`; the entry goes with the last of them.
  void end(std::string_view id);
  // Raises the flag under `id`, or keeps a raised flag for a run to come.
  void request_stop(std::string_view id);
  // Raises the flag of every run.
  void stop_all();
  // The ids known now: running, or stopped before they ran and still waiting.
  std::vector<std::string> ids() const;

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> flag;
    int runs = 0;               // none for a stop that waits for its run
    Clock::time_point stopped;  // when that stop came
  };
  using Entries = std::map<std::string, Entry, std::less<>>;

  bool waited_out(const Entry& entry, Clock::time_point now) const;
  // The entry under `id`, or end() once dropped for having waited out its time.
  Entries::iterator find_live(std::string_view id, Clock::time_point now);
  // Drops the stops that waited out their time, and the oldest past
  // max_waiting - 1, to make room for one more.
  void make_room(Clock::time_point now);

  const Bounds bounds_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  Entries entries_;
};

}  // namespace vexlo
