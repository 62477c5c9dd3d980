#include "platform/process/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace vexlo::platform {
namespace {

// "pid (comm) state ppid pgrp session ...": comm may hold anything, so the
// fields are read after its last ")".
std::optional<ProcessEntry> read_stat_at(int dir_fd, const char* path, int pid) {
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buffer[n] = '\0';
  const auto close = std::string_view(buffer, static_cast<std::size_t>(n)).rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  char state = 0;
  long threads = 0;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice num_threads itrealvalue starttime
  if (std::sscanf(buffer + close + 1, " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %ld %*d %llu",
                  &state, &entry.ppid, &entry.pgrp, &entry.session, &threads, &entry.start_ticks) != 6) {
    return std::nullopt;
  }
  entry.state = state;
  // A process whose first thread has ended shows that thread's state, a
  // zombie's, while its other threads run on.
  entry.alive = (state != 'Z' && state != 'X') || threads > 1;
  return entry;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> all;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return all;
  const int proc_fd = ::dirfd(proc);
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string(entry->d_name) + "/stat";
    // Gone meanwhile, or not a process.
    if (auto read = read_stat_at(proc_fd, path.c_str(), std::atoi(entry->d_name))) all.push_back(*read);
  }
  ::closedir(proc);
  return all;
}

std::vector<int> own_children() {
  std::vector<int> pids;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return pids;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (int pid = 0; list >> pid;) pids.push_back(pid);
  }
  ::closedir(tasks);
  return pids;
}

std::optional<ProcessEntry> read_process(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  return read_stat_at(AT_FDCWD, path.c_str(), pid);
}

std::vector<ProcessEntry> descendants_of(const std::vector<ProcessEntry>& all, int root) {
  std::multimap<int, const ProcessEntry*> children;
  for (const auto& entry : all) {
    if (entry.pid != root) children.emplace(entry.ppid, &entry);
  }
  std::vector<ProcessEntry> found;
  // A list read while processes come and go may hold a loop; each is taken once.
  std::set<int> seen{root};
  std::vector<int> parents{root};
  while (!parents.empty()) {
    const int parent = parents.back();
    parents.pop_back();
    const auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      if (!seen.insert(it->second->pid).second) continue;
      found.push_back(*it->second);
      parents.push_back(it->second->pid);
    }
  }
  return found;
}

std::size_t kill_descendants(int root) { return kill_descendants(root, list_processes()); }

std::size_t kill_descendants(int root, const std::vector<ProcessEntry>& all) {
  return kill_listed(descendants_of(all, root), root);
}

std::size_t kill_listed(const std::vector<ProcessEntry>& found, int root, std::size_t* signalled) {
  std::set<int> members{root};
  for (const auto& entry : found) members.insert(entry.pid);
  std::size_t alive = 0;
  std::size_t took = 0;
  for (const auto& entry : found) {
    if (!entry.alive) continue;
    ++alive;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0));
    if (pidfd < 0) continue;
    const auto again = read_process(entry.pid);
    if (again && again->alive && members.contains(again->ppid) &&
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
      ++took;
    }
    ::close(pidfd);
  }
  if (signalled != nullptr) *signalled = took;
  return alive;
}

}  // namespace vexlo::platform
