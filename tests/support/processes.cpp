/*
 * Reports on processes by reading /proc: members of a process group, processes whose command line
 * holds a marker, fields of status and stat, named threads and children, open descriptors, and
 * whether a thread sits in an openat of a given file. Every reader goes through read_proc, so a
 * process that vanishes mid-scan gives empty text and is skipped rather than failing the scan. The
 * wait functions poll their query every 20 ms until it shows the wanted state or the deadline
 * passes. States Z and X count as gone throughout.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process/process_tree.h"

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {

// The text of a /proc file; empty once its process is gone (a read of a
// process that goes away meanwhile fails, which the stream throws).
std::string read_proc(const fs::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    // Reads to the end of the stream in one go, since /proc files show a size of zero and their
    // length can't be asked first.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

std::vector<int> live_group_members(int pgid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only numeric entries are processes; entries such as "self" are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_proc(entry.path() / "stat");
    // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    int ppid = 0;
    int group = 0;
    // After the last ')' come state, ppid and pgrp: for "42 (a) b) S 1 40 ..." that is 'S', 1 and
    // 40. Empty or short text fails the read and the entry is skipped.
    if (!(rest >> state >> ppid >> group)) continue;
    // Zombies (Z) and dead entries (X) have exited but still show in /proc, so they are left out.
    if (group == pgid && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
  }
  return out;
}

namespace {

// The state letter of a process ('Z' for a zombie), or 0 when it is gone.
char process_state(const fs::path& proc_dir) {
  const std::string stat = read_proc(proc_dir / "stat");
  const auto close = stat.rfind(')');
  // The state letter sits two places past the last ')': for "7 (sh) R 1 ..." it is 'R'. Empty text
  // from a gone process gives 0.
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

bool is_pid_dir(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<int> processes_with_marker(const std::string& marker) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (!is_pid_dir(name)) continue;
    const std::string cmdline = read_proc(entry.path() / "cmdline");
    // cmdline holds the arguments split by NUL bytes, so a marker is found inside any one
    // argument.
    if (cmdline.find(marker) == std::string::npos) continue;
    const char state = process_state(entry.path());
    if (state != 0 && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
  }
  return out;
}

namespace {

// Waits until some live process has `marker` in its command line (`seen`),
// or none has; true when it came to that within `timeout`.
bool wait_marker(const std::string& marker, bool seen, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // With seen true this returns once the list is non-empty, with false once it is empty; the
    // check comes before the deadline test, so a zero timeout still looks once.
    if (processes_with_marker(marker).empty() != seen) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool wait_marker_gone(const std::string& marker, std::chrono::milliseconds timeout) {
  return wait_marker(marker, false, timeout);
}

bool wait_marker_seen(const std::string& marker, std::chrono::milliseconds timeout) {
  return wait_marker(marker, true, timeout);
}

std::optional<long> status_value(int pid, const std::string& name) {
  std::istringstream in(read_proc("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    // Matching "Name:" keeps a short name from matching a longer field that starts with it.
    if (!line.starts_with(name + ":")) continue;
    std::istringstream rest(line.substr(name.size() + 1));
    long value = 0;
    // Takes the first number after the colon and drops the unit: "VmHWM:    2048 kB" gives 2048. A
    // gone process has empty text and gives nullopt.
    if (rest >> value) return value;
  }
  return std::nullopt;
}

long threads_named(int pid, const std::string& name) {
  std::error_code ec;
  long count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    // comm ends in a newline, hence the added "\n"; the kernel cuts thread names to 15 characters,
    // so a longer name never matches.
    if (read_proc(it->path() / "comm") == name + "\n") ++count;
  }
  return count;
}

long open_descriptors(int pid) {
  std::error_code ec;
  long count = 0;
  // Each fd entry is one descriptor; a process that can't be listed, gone or not permitted, counts
  // 0.
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++count;
  }
  return count;
}

bool wait_group_gone(int pgid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (live_group_members(pgid).empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// Whether thread `task` of a process is inside an openat of `name`: its
// system call and arguments (/proc/.../syscall), the path read from its
// memory.
bool task_opening(const fs::path& task, const std::string& name) {
  std::istringstream call(read_proc(task / "syscall"));
  long number = -1;
  std::string dir_arg;
  std::string path_arg;
  // The syscall file gives the call number, then its arguments in hex; openat's second argument is
  // the path's address. A running thread, or one outside a call, lacks these fields or the number
  // and gives false.
  if (!(call >> number >> dir_arg >> path_arg) || number != SYS_openat) return false;
  const unsigned long address = std::stoul(path_arg, nullptr, 16);
  // The path lives in the other process's memory, read through its mem file; without leave to
  // trace it, the open fails and the answer is false.
  const int mem = ::open((task / "mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  char path[4096] = {};
  // At most 4095 bytes go into a zeroed buffer, so the text always ends in a NUL.
  const ssize_t n = ::pread(mem, path, sizeof path - 1, static_cast<off_t>(address));
  ::close(mem);
  if (n <= 0) return false;
  return fs::path(std::string(path)).filename() == name;
}

}  // namespace

bool opening(int pid, const std::string& name) {
  std::vector<fs::path> processes{"/proc/" + std::to_string(pid)};
  // The main thread's children file lists child pids split by spaces; those processes are searched
  // too.
  std::istringstream children(read_proc(processes.front() / "task" / std::to_string(pid) / "children"));
  for (int child = 0; children >> child;) processes.push_back("/proc/" + std::to_string(child));
  for (const auto& process : processes) {
    std::error_code ec;
    for (fs::directory_iterator it(process / "task", ec), end; !ec && it != end; it.increment(ec)) {
      if (task_opening(it->path(), name)) return true;
    }
  }
  return false;
}

std::vector<int> children_named(int pid, const std::string& name) {
  std::vector<int> out;
  for (const auto& entry : platform::list_processes()) {
    if (entry.ppid != pid || !entry.alive) continue;
    if (read_proc(fs::path("/proc") / std::to_string(entry.pid) / "comm") == name + "\n") out.push_back(entry.pid);
  }
  return out;
}

std::optional<long> processor_ticks(int pid) {
  const std::string stat = read_proc(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
  std::istringstream rest(stat.substr(close + 1));
  long utime = 0, stime = 0;
  // The eleven fields from state to cmajflt are read and dropped; skipped[0] is the state letter.
  std::vector<std::string> skipped(11);
  for (auto& f : skipped) rest >> f;
  if (!(rest >> utime >> stime) || skipped[0] == "Z" || skipped[0] == "X") return std::nullopt;
  return utime + stime;
}

bool holds_open(int pid, const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    struct stat open {};
    // stat on an fd entry follows it to the open file; matching device and inode finds that file
    // however its path is spelled, hard links included.
    if (::stat(it->path().c_str(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) return true;
  }
  return false;
}

}  // namespace vexlo::test
