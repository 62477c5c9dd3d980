#include "platform/process/orphans.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process_tree.h"

namespace vexlo::platform {
namespace {

// Between two kill rounds.
constexpr auto round_pause = std::chrono::milliseconds(10);
// Rounds in a row that must see nothing happen before the kill ends.
constexpr int quiet_rounds = 2;

// This program's reapers, not reaped yet. The subreaper is the process, so
// its bookkeeping is the process's too.
struct Reapers {
  std::mutex mutex;
  std::set<int> pids;
};

Reapers& reapers() {
  static Reapers instance;
  return instance;
}

// One kill round's look at the orphans of reapers that ended (see
// end_orphans).
struct OrphansSeen {
  // The live ones, each followed by what it started.
  std::vector<ProcessEntry> alive;
  // How many ended since the last look (they stay until reaped, so each is
  // counted once).
  std::size_t newly_ended = 0;
};

OrphansSeen look_at_orphans(const std::set<int>& own_reapers, std::uint64_t since_ticks, std::set<int>& ended) {
  const int own_session = static_cast<int>(::getsid(0));
  OrphansSeen seen;
  std::vector<ProcessEntry> all;
  for (const int pid : own_children()) {
    if (own_reapers.contains(pid) || ended.contains(pid)) continue;
    const auto entry = read_process(pid);
    if (!entry || entry->session == own_session || entry->start_ticks < since_ticks) continue;
    if (!entry->alive) {
      ended.insert(pid);
      ++seen.newly_ended;
      continue;
    }
    seen.alive.push_back(*entry);
    if (all.empty()) all = list_processes();
    for (auto& below : descendants_of(all, pid)) seen.alive.push_back(std::move(below));
  }
  return seen;
}

}  // namespace

void take_in_orphans() {
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

std::unique_lock<std::mutex> hold_reapers() { return std::unique_lock(reapers().mutex); }

void count_reaper(int pid) { reapers().pids.insert(pid); }

void forget_reaper(int pid) {
  std::lock_guard guard(reapers().mutex);
  reapers().pids.erase(pid);
}

void end_orphans(std::uint64_t since_ticks) {
  auto& own = reapers();
  std::lock_guard guard(own.mutex);
  const int self = static_cast<int>(::getpid());
  // Rounds until two in a row see nothing happen: none took the signal and
  // none ended since the round before. A process that forks anew and ends
  // faster than a round looks at it leaves an ended one each time, so the
  // rounds go on until it is caught (or a limit on processes stops it); one
  // that cannot be signalled (of another user) is given up. Nothing is
  // reaped while one of them lives: each ended one keeps its id taken, so a
  // limit on processes leaves the rest no room to fork anew.
  std::set<int> ended;
  for (int quiet = 0; quiet < quiet_rounds;) {
    const OrphansSeen seen = look_at_orphans(own.pids, since_ticks, ended);
    std::size_t signalled = 0;
    kill_listed(seen.alive, self, &signalled);
    quiet = signalled == 0 && seen.newly_ended == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(round_pause);
  }
  for (const int pid : ended) {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
  }
}

std::uint64_t start_ticks_of(int pid) {
  const auto entry = read_process(pid);
  return entry ? entry->start_ticks : 0;
}

}  // namespace vexlo::platform
