#include "platform/process_groups.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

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
  // The lock is held throughout, so no owner closes a descriptor used here;
  // an owner that lets go of its child meanwhile waits for the lock.
  std::lock_guard guard(mutex_);
  closed_ = true;
  std::vector<pollfd> waiting;
  for (const auto& [pid, reaper] : reapers_) {
    request_kill(reaper);
    waiting.push_back({reaper.pidfd, POLLIN, 0});
  }
  reapers_.clear();
  // A reaper exits once its tree is gone; one that takes longer goes on
  // after the program has ended.
  const auto deadline = std::chrono::steady_clock::now() + exit_kill_limit;
  while (!waiting.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int n = ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) break;
    std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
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
