#pragma once
// Confines one child process to a pids cgroup of its own, so a test can make
// the system refuse its new threads without touching the rest of the machine.
// ok() is false where no pids cgroup can be made (the test skips).
#include <filesystem>
#include <functional>
#include <string>

namespace vexlo::test {

// Kills every process that the cgroup at `dir` lists, round after round,
// until a round finds none and `emptied()` (when given) holds too; gives up
// after 30 s. PidsLimit's kill_all and FreezerGroup's end (freezer.h).
void kill_cgroup_members(const std::filesystem::path& dir, const std::function<bool()>& emptied = {});

class PidsLimit {
 public:
  // The limit a group starts with: room for a driver's threads, none for a
  // fork bomb to load the machine.
  static constexpr long default_tasks = 1024;

  // Moves process `pid` (all its threads) into a new pids cgroup that holds
  // at most `tasks` threads and processes; not ok() when the limit could not
  // be set first.
  explicit PidsLimit(int pid, long tasks = default_tasks);
  // Moves the process back and kills what else is left in the group.
  ~PidsLimit();
  PidsLimit(const PidsLimit&) = delete;
  PidsLimit& operator=(const PidsLimit&) = delete;
  bool ok() const { return ok_; }

  // No new thread or process from now on: the limit is what runs now.
  void freeze();
  // At most `tasks` threads and processes (those not reaped yet included);
  // false when the limit could not be set.
  [[nodiscard]] bool cap(long tasks);
  // The threads and processes in the group now, not reaped ones included.
  long current() const;
  // Back to the limit the group started with.
  void lift();
  // Kills every process of the group until none is left and every zombie
  // of it is reaped (the limit keeps them from forking faster than they are
  // killed); gives up after 30 s.
  void kill_all();

 private:
  bool write(const std::string& name, const std::string& value) const;
  std::string read(const std::string& name) const;

  std::filesystem::path dir_;
  int pid_;
  long tasks_;
  bool ok_ = false;
};

}  // namespace vexlo::test
