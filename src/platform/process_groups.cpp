#include "platform/process_groups.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/process_tree.h"

namespace vexlo::platform {

void ProcessGroups::remove(int pid) {
  std::lock_guard guard(mutex_);
  reapers_.erase(pid);
}

void ProcessGroups::request_kill(const Reaper& reaper) {
  ::shutdown(reaper.control, SHUT_RDWR);
  resume(reaper.pidfd);
}

void ProcessGroups::resume(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGCONT, nullptr, 0); }

void ProcessGroups::kill_all() {
  // The lock is held throughout, so no owner closes a descriptor used here
  // (nor reaps a reaper); an owner that lets go of its child meanwhile waits
  // for the lock.
  std::lock_guard guard(mutex_);
  closed_ = true;
  std::vector<Reaper> waiting;
  for (const auto& [pid, reaper] : reapers_) {
    request_kill(reaper);
    waiting.push_back(reaper);
  }
  reapers_.clear();
  // A reaper exits once its tree is gone; one that takes longer goes on
  // after the program has ended.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + exit_kill_limit;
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
}

std::expected<ProcessGroups::Reaper, int> ProcessGroups::start(
    const std::function<std::expected<Reaper, int>()>& start_reaper) {
  std::lock_guard guard(mutex_);
  if (closed_) return std::unexpected(ECANCELED);
  auto reaper = start_reaper();
  if (reaper) reapers_[reaper->pid] = *reaper;
  return reaper;
}

}  // namespace vexlo::platform
