#include "platform/orphans.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "platform/process_groups.h"
#include "platform/process_tree.h"

namespace vexlo::platform {
namespace {

// Between two kill rounds.
constexpr auto round_pause = std::chrono::milliseconds(10);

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

// The orphans of reapers that ended (see end_orphans) and all they started,
// each after its parent; `roots` gets the orphans themselves.
std::vector<ProcessEntry> orphans_now(const std::set<int>& own_reapers, std::uint64_t since_ticks,
                                      std::vector<int>* roots = nullptr) {
  const int self = static_cast<int>(::getpid());
  const int own_session = static_cast<int>(::getsid(0));
  const std::vector<ProcessEntry> all = list_processes();
  std::vector<ProcessEntry> found;
  for (const auto& entry : all) {
    if (entry.ppid != self || own_reapers.contains(entry.pid) || entry.session == own_session ||
        entry.start_ticks < since_ticks) {
      continue;
    }
    found.push_back(entry);
    if (roots != nullptr) roots->push_back(entry.pid);
    for (auto& below : descendants_of(all, entry.pid)) found.push_back(std::move(below));
  }
  return found;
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
  const auto deadline = std::chrono::steady_clock::now() + exit_kill_limit;
  // Nothing is reaped while one of them lives: each ended one keeps its id
  // taken, so a limit on processes leaves the rest no room to fork anew.
  while (kill_listed(orphans_now(own.pids, since_ticks), self) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(round_pause);
  }
  std::vector<int> roots;
  orphans_now(own.pids, since_ticks, &roots);
  for (const int pid : roots) {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
  }
}

std::uint64_t start_ticks_of(int pid) {
  const auto entry = read_process(pid);
  return entry ? entry->start_ticks : 0;
}

}  // namespace vexlo::platform
