#pragma once
// The processes of the system as /proc shows them: who descends from whom
// and which process group and session each is in.
#include <optional>
#include <vector>

namespace vexlo::platform {

struct ProcessEntry {
  int pid = 0;
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
  bool alive = false;  // a zombie is not
};

// Every process /proc lists now; nothing when it cannot be read.
std::vector<ProcessEntry> list_processes();
// One process read again; nullopt once it is gone.
std::optional<ProcessEntry> read_process(int pid);
// The processes of `all` that descend from `root` (root not among them),
// each after its parent.
std::vector<ProcessEntry> descendants_of(const std::vector<ProcessEntry>& all, int root);

}  // namespace vexlo::platform
