#include "platform/process/process_groups.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/process/orphans.h"
#include "platform/process/process_tree.h"

namespace vexlo::platform {

// The watcher stops with its jthread, which the wait below hears.
ProcessGroups::~ProcessGroups() = default;

void ProcessGroups::remove(int pid) {
  std::lock_guard guard(mutex_);
  reapers_.erase(pid);
  orphans_ended_.erase(pid);
}

void ProcessGroups::request_kill(const Reaper& reaper) {
  ::shutdown(reaper.control, SHUT_RDWR);
  resume(reaper.pidfd);
}

void ProcessGroups::resume(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGCONT, nullptr, 0); }

bool ProcessGroups::has_ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool ProcessGroups::ended_early(int pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
    return true;
  }
  return info.si_code != CLD_EXITED || info.si_status != 0;
}

void ProcessGroups::kill_all(std::optional<std::chrono::steady_clock::time_point> by) {
  {
    std::unique_lock asked(asked_mutex_);
    if (ending_) {
      end_again(asked, by);
      return;
    }
    ending_ = true;
  }
  // The lock is held throughout, so no owner closes a descriptor used here
  // (nor reaps a reaper); an owner that lets go of its child meanwhile waits
  // for the lock.
  std::lock_guard guard(mutex_);
  closed_ = true;
  std::vector<Reaper> waiting;
  for (const auto& [pid, reaper] : reapers_) waiting.push_back(reaper);
  const std::vector<Reaper> all = waiting;
  reapers_.clear();
  {
    std::lock_guard asked(asked_mutex_);
    asked_ = all;
    listed_ = true;
  }
  listed_now_.notify_all();
  for (const auto& reaper : all) request_kill(reaper);
  // A reaper exits once its tree is gone; one that takes longer goes on
  // after the program has ended.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = std::min(start + options_.end_limit, by.value_or(start + options_.end_limit));
  while (!waiting.empty()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const auto left = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now),
                               std::chrono::milliseconds(kill_again_after));
    std::vector<pollfd> fds;
    for (const auto& reaper : waiting) fds.push_back({reaper.pidfd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    std::vector<Reaper> left_alive;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) left_alive.push_back(waiting[i]);
    }
    waiting = std::move(left_alive);
    if (std::chrono::steady_clock::now() - start < kill_again_after) continue;
    for (const auto& reaper : waiting) {
      resume(reaper.pidfd);
      kill_descendants(reaper.pid);
    }
  }
  // What reapers that ended early left here, also where the watcher is on
  // its way to end it: it may not get there before the program has ended.
  for (const auto& reaper : all) {
    if (has_ended(reaper.pidfd) && ended_early(reaper.pid)) end_orphans(reaper.start_ticks);
  }
  orphans_ended_.clear();
  // Their owners may close the descriptors once the lock is let go.
  std::lock_guard asked(asked_mutex_);
  asked_.clear();
}

void ProcessGroups::end_again(std::unique_lock<std::mutex>& asked,
                              std::optional<std::chrono::steady_clock::time_point> by) {
  // Another end has asked, or asks now, every reaper to kill its tree: this
  // one (the user insisting) waits for nothing that one waits for, and a
  // reaper still busy ends its tree however this program ended. What no
  // reaper ends by itself is ended from here before the program's end that
  // follows this one cuts the first end short.
  //
  // The first end lists the reapers once it holds the registry, which the
  // watcher (killing a stopped reaper's tree), a start or a release holds a
  // moment before: returned before that, this end would leave all that to
  // a first end that never comes to it.
  if (!listed_ && options_.second_end_waits) {
    asked.unlock();
    options_.second_end_waits();
    asked.lock();
  }
  listed_now_.wait(asked, [this] { return listed_; });
  // What a tree forks while a round kills it is found by the next: rounds
  // follow until one finds none alive (the killed ones stay unreaped under
  // their held reaper), for the end's limit at most.
  const auto limit = std::chrono::steady_clock::now() + options_.end_limit;
  const auto deadline = std::min(limit, by.value_or(limit));
  for (const auto& reaper : asked_) {
    if (!has_ended(reaper.pidfd)) {
      // One held stopped (traced, or stopped again by its tree) cannot kill
      // its tree: it is killed from here, as the first end would only after
      // a wait.
      if (options_.second_end_rounds) options_.second_end_rounds(reaper.pid);
      resume(reaper.pidfd);
      while (kill_descendants(reaper.pid) > 0 && std::chrono::steady_clock::now() < deadline) {
      }
      // Stopped again by its tree as that was killed, it would stay so
      // after the program with its tree's ends: none of the tree is left to
      // stop it now.
      resume(reaper.pidfd);
    }
    // One that ended early (killed by its tree, before the rounds or during
    // them) left its orphans here, whom nothing ends once this program is
    // gone. Once a round has found none of its tree alive, none is left to
    // kill it later.
    if (has_ended(reaper.pidfd) && ended_early(reaper.pid)) end_orphans(reaper.start_ticks);
  }
}

std::expected<ProcessGroups::Reaper, int> ProcessGroups::start(
    const std::function<std::expected<Reaper, int>()>& start_reaper) {
  take_in_orphans();
  std::lock_guard guard(mutex_);
  if (closed_) return std::unexpected(ECANCELED);
  std::expected<Reaper, int> reaper;
  {
    const auto counting = hold_reapers();
    reaper = start_reaper();
    if (reaper) count_reaper(reaper->pid);
  }
  if (!reaper) return reaper;
  reapers_[reaper->pid] = *reaper;
  if (!watching_) {
    // A watcher that ended (nothing was registered) has let go of the lock.
    if (watcher_.joinable()) watcher_.join();
    watching_ = true;
    watcher_ = std::jthread([this](std::stop_token stop) { watch(std::move(stop)); });
  }
  return reaper;
}

void ProcessGroups::watch(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    watch_wake_.wait_for(lock, stop, options_.watch_interval, [] { return false; });
    if (stop.stop_requested()) return;
    // It runs while a reaper is registered; the next start begins another.
    if (reapers_.empty()) {
      watching_ = false;
      return;
    }
    std::vector<std::uint64_t> ended_early_since;
    for (const auto& [pid, reaper] : reapers_) {
      if (orphans_ended_.contains(pid)) continue;
      if (has_ended(reaper.pidfd)) {
        if (ended_early(pid)) ended_early_since.push_back(reaper.start_ticks);
        orphans_ended_.insert(pid);
        continue;
      }
      // No one stops a reaper but a process of its tree (or a tracer): it
      // is killed, and its tree ended from here, since a tracer of the tree
      // holds a killed reaper at its exit for as long as the tracer lives.
      // The reaper is not reaped while it is registered: its id is its own.
      const auto now = read_process(pid);
      if (now && (now->state == 'T' || now->state == 't')) {
        ::syscall(SYS_pidfd_send_signal, reaper.pidfd, SIGKILL, nullptr, 0);
        kill_descendants(pid);
      }
    }
    if (ended_early_since.empty()) continue;
    lock.unlock();
    if (options_.watcher_ends_orphans) options_.watcher_ends_orphans();
    for (const std::uint64_t since : ended_early_since) end_orphans(since);
    lock.lock();
  }
}

}  // namespace vexlo::platform
