#pragma once
// What a reaper that ended before its tree leaves behind. Every child
// process runs under a reaper (reaper_protocol.h), which a process of its
// tree may kill or stop (same user). This program is therefore the child
// subreaper of everything below it: the processes a reaper had taken in
// come here when it ends, and end_orphans ends them with everything they
// started, whatever session or group they are in.
//
// Among this program's children, the tree's processes are those that are
// none of its reapers, are in another session than this program's own (no
// process of a tree can join it) and started no earlier than the reaper that
// ended; a web view's helpers or a program it opened are in its session,
// and what an opened program leaves running goes to that program's keeper
// (opener.cpp), never here.
// The reapers are counted for the whole program (the subreaper is the
// process), under the lock end_orphans holds.
#include <cstdint>
#include <mutex>

namespace vexlo::platform {

// Makes this program the child subreaper of what it starts (once; later
// calls do nothing).
void take_in_orphans();

// The lock under which a reaper is started and counted, so that end_orphans
// never takes a reaper just started for an orphan.
std::unique_lock<std::mutex> hold_reapers();
// Counts `pid` as one of this program's reapers (with hold_reapers held).
void count_reaper(int pid);
// Counts it no more, once it is reaped.
void forget_reaper(int pid);

// Ends, in rounds, the orphans of reapers that ended before their trees:
// the children of this program that are no reaper of its own, in another
// session than its own and started no earlier than `since_ticks` (a start
// in clock ticks, as /proc shows it), with everything that descends from
// them; then reaps those that have ended. Each round kills through pidfds
// after a check of the parent, so no process that took over an id is hit;
// rounds follow until none takes the signal (what is left then is of
// another user, which this one may not signal).
void end_orphans(std::uint64_t since_ticks);

// The start of process `pid` in clock ticks, as end_orphans compares it; 0
// when it cannot be read.
std::uint64_t start_ticks_of(int pid);

}  // namespace vexlo::platform
