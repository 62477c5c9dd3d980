#pragma once
// Looks at processes through /proc, for tests that check what a kill left.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::test {

// Processes of group `pgid` that are alive (zombies do not count).
std::vector<int> live_group_members(int pgid);

// Waits until group `pgid` has no live process; true when it came to that
// within `timeout`.
bool wait_group_gone(int pgid, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Live processes whose command line holds `marker`.
std::vector<int> processes_with_marker(const std::string& marker);

// Waits until no live process has `marker` in its command line; true when it
// came to that within `timeout`.
bool wait_marker_gone(const std::string& marker, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits until a live process has `marker` in its command line; true when it
// came to that within `timeout`.
bool wait_marker_seen(const std::string& marker, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A "Name: value kB" line of /proc/PID/status (VmHWM, Threads, ...), as its
// number.
std::optional<long> status_value(int pid, const std::string& name);

// The threads of a process named `name` (/proc/PID/task/TID/comm).
long threads_named(int pid, const std::string& name);

// The number of open descriptors of a process.
long open_descriptors(int pid);

// The live children of process `pid` whose name (/proc/PID/comm) is `name`.
std::vector<int> children_named(int pid, const std::string& name);

// The processor time process `pid` has used (user and system), in clock
// ticks; nullopt once it is gone or a zombie.
std::optional<long> processor_ticks(int pid);

// Whether a thread of process `pid`, or of one of its children, is inside an
// openat of a file whose last name is `name` (held there by a tracer, say).
bool opening(int pid, const std::string& name);

// Whether process `pid` has the file at `path` open (one of its descriptors
// leads to that very file).
bool holds_open(int pid, const std::string& path);

}  // namespace vexlo::test
