#include "platform/process_groups.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace vexlo::platform {
namespace {

// How long the exit path waits for killed sessions to be gone.
constexpr auto exit_kill_limit = std::chrono::seconds(2);
constexpr auto exit_kill_pass = std::chrono::milliseconds(5);

// The process groups that hold a live process of one of `sessions`, read
// from /proc (a zombie is not alive). Nothing when /proc cannot be read.
std::set<int> live_groups_of(const std::set<int>& sessions) {
  std::set<int> groups;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return groups;
  const int proc_fd = ::dirfd(proc);
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string(entry->d_name) + "/stat";
    const int fd = ::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) continue;
    // pid (comm) state ppid pgrp session ...; comm may hold anything.
    const std::string_view stat(buffer, static_cast<std::size_t>(n));
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) continue;
    buffer[n] = '\0';
    char state = 0;
    int ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(buffer + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) continue;
    if (state == 'Z' || state == 'X' || !sessions.contains(session)) continue;
    groups.insert(pgrp);
  }
  ::closedir(proc);
  return groups;
}

// One pass: SIGKILL to each leader's own group and to every group of the
// sessions found alive. Answers whether any process was found alive.
bool kill_sessions(const std::set<int>& sessions) {
  for (int sid : sessions) {
    if (sid > 1) ::kill(-sid, SIGKILL);
  }
  const std::set<int> groups = live_groups_of(sessions);
  for (int pgid : groups) {
    if (pgid > 1) ::kill(-pgid, SIGKILL);
  }
  return !groups.empty();
}

}  // namespace

void ProcessGroups::add(int pgid) {
  {
    std::lock_guard guard(mutex_);
    if (!closed_) {
      groups_.insert(pgid);
      return;
    }
  }
  kill_group(pgid);
}

void ProcessGroups::remove(int pgid) {
  std::lock_guard guard(mutex_);
  groups_.erase(pgid);
}

void ProcessGroups::kill_all() {
  std::set<int> groups;
  {
    std::lock_guard guard(mutex_);
    closed_ = true;
    groups.swap(groups_);
  }
  if (groups.empty()) return;
  // Again and again: a process that forked just before its kill leaves a
  // child the previous pass did not see.
  const auto deadline = std::chrono::steady_clock::now() + exit_kill_limit;
  while (kill_sessions(groups) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(exit_kill_pass);
  }
}

void ProcessGroups::kill_group(int pgid) { kill_sessions({pgid}); }

bool ProcessGroups::session_alive(int pgid) { return !live_groups_of({pgid}).empty(); }

std::expected<int, int> ProcessGroups::start(const std::function<std::expected<int, int>()>& start_child) {
  std::lock_guard guard(mutex_);
  if (closed_) return std::unexpected(ECANCELED);
  auto pid = start_child();
  if (pid) groups_.insert(*pid);
  return pid;
}

}  // namespace vexlo::platform
