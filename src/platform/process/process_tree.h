#pragma once
// The processes of the system as /proc shows them: who descends from whom
// and which process group and session each is in.
#include <cstddef>
#include <optional>
#include <vector>

namespace vexlo::platform {

struct ProcessEntry {
  int pid = 0;
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
  // A zombie is not; a process whose first thread has ended (shown as a
  // zombie) while others run is.
  bool alive = false;
  char state = 0;  // the state letter of its first thread: 'R', 'S', 'T' (stopped), 'Z', ...
  // When it started, in clock ticks since the system started: a process
  // started after another has a start no earlier than the other's.
  unsigned long long start_ticks = 0;
};

// Every process /proc lists now; nothing when it cannot be read.
std::vector<ProcessEntry> list_processes();
// This program's children, from each of its threads' own list: unlike a
// walk of /proc (every process of the system, in process-id order, which a
// fork that wraps the ids around slips past), it reads only its own, and a
// child put on a list during the read comes last.
std::vector<int> own_children();
// One process read again; nullopt once it is gone.
std::optional<ProcessEntry> read_process(int pid);
// The processes of `all` that descend from `root` (root not among them),
// each after its parent.
std::vector<ProcessEntry> descendants_of(const std::vector<ProcessEntry>& all, int root);

// Sends SIGKILL to every live process that descends from `root` now, each
// through a pidfd opened before its parent is checked again, so that a
// process id taken over by an unrelated process meanwhile is never
// signalled. `root` must stay itself throughout: this process or a child of
// it that is not reaped meanwhile. Answers how many live descendants it
// found (a process forked meanwhile waits for the next call).
std::size_t kill_descendants(int root);
// The same over `all`, a listing of the processes read before (as
// list_processes() reads it): each is read again before it is signalled.
std::size_t kill_descendants(int root, const std::vector<ProcessEntry>& all);

// The same for the live processes of `found`, each of which is a child of
// `root` or of another of `found` (root: this process, or an unreaped child
// of it): each is signalled through a pidfd opened before its parent is
// checked again. Answers how many live ones it found; `signalled` gets how
// many of them took the signal (one of another user's may refuse it).
std::size_t kill_listed(const std::vector<ProcessEntry>& found, int root, std::size_t* signalled = nullptr);

}  // namespace vexlo::platform
