#pragma once
// Child processes, each run under a reaper of its own (reaper_protocol.h)
// in a session and process group of its own without a controlling
// terminal. The reaper stands for everything the child starts: ending it
// ends the child and every descendant, also those that left the child's
// session (setsid, a daemon's double fork). It is registered in
// ProcessGroups from the start until the child is released, so the
// program's exit ends it too, and so does the program's end by any other
// way (a kill or a crash), which the reaper sees.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/pipe.h"
#include "platform/process/process_groups.h"

namespace vexlo::platform {

struct ChildOptions {
  // The program and its arguments; a program name without "/" is looked up
  // in the program's PATH.
  std::vector<std::string> argv;
  // The working folder; empty keeps the program's own.
  std::filesystem::path cwd;
  // An open folder to start in instead of `cwd` (-1 for none); the
  // descriptor stays the caller's. The child starts in that very folder,
  // whatever now stands at the path it was opened from.
  int cwd_fd = -1;
  // Variables set over the program's own environment (replacing any value of
  // the same name).
  std::vector<std::pair<std::string, std::string>> env;
  // The child's environment is exactly `env`, nothing of the program's own.
  bool exact_env = false;
  // The program is `argv[0]` as given, never looked up in PATH.
  bool exact_program = false;
  // Standard input from a pipe; otherwise the child reads the null device.
  bool stdin_pipe = false;
  // Once the child has ended and no process of its session is alive, the
  // rest of what it started is killed at once (its tree ends), instead of
  // living on until the child is released.
  bool end_with_session = false;
  // Run by a wait between its look at whether the reaper ended early and
  // its look at the reaper's end (once the reports have ended), where a
  // reaper that ends unasked meanwhile (found stopped and killed, say) is
  // seen ended only by the second: a test ends the reaper there. Empty but
  // in tests.
  std::function<void()> between_reaper_looks;
};

struct ExitStatus {
  int code = 0;    // the exit code when `signal` is 0
  int signal = 0;  // the signal that ended the child; 0 for a normal exit
  // The reaper ended before the tree did (a process of the tree killed or
  // stopped it, say): this program has ended what was left of the tree.
  // `code` and `signal` are the child's own end when the reaper told it,
  // otherwise the reaper's.
  bool reaper_ended = false;
};

// A failed start: the errno value and, when the reaper beside this program
// could not be run (missing, say), its path.
struct SpawnError {
  int code = 0;
  std::filesystem::path reaper;
};

class ChildProcess {
 public:
  // Starts the reaper found beside this program (its own session and
  // process group, registered in `groups`, which must outlive the child),
  // which starts the child in a new session and process group (no
  // controlling terminal). Standard output and standard error are pipes;
  // the child gets no other descriptor of this program, every signal at its
  // default action, an empty signal mask and exactly the environment asked
  // for. Fails with the errno value (a missing program or working folder
  // included; ECANCELED once the program is exiting), and the reaper's path
  // when it is the reaper that cannot be run.
  static std::expected<std::unique_ptr<ChildProcess>, SpawnError> spawn(const ChildOptions& options,
                                                                        ProcessGroups& groups);

  // Forgets the reaper in the registry, ends the tree (end_tree) and reaps
  // the reaper.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's process id, which is also its group and session id.
  int pid() const { return pid_; }

  // The child's pipes; each can be taken once (for a reader thread, say).
  Pipe take_stdin() { return std::move(stdin_); }
  Pipe take_stdout() { return std::move(stdout_); }
  Pipe take_stderr() { return std::move(stderr_); }

  // The exit status if the child has ended, without waiting; nullopt while it
  // runs. Once the reaper has ended early (ProcessGroups::ended_early),
  // whatever its tree left behind is ended first (orphans.h), and the
  // status says so (`reaper_ended`).
  std::optional<ExitStatus> try_wait();
  // Waits for the child's end. One thread at a time.
  std::optional<ExitStatus> wait();
  // Waits at most `timeout` for the child's end; nullopt while it runs.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);

  // Asks the reaper to send SIGKILL to every process of the tree, whatever
  // session or group it is in; the reaper exits once none is left. Returns
  // at once. Asked again kill_again_after or later while the reaper is still
  // there, this program also kills the reaper's descendants itself.
  void kill_tree();
  // Kills the tree and waits for the reaper's exit, asking again every
  // kill_again_after; a reaper still there after exit_kill_limit (held
  // stopped from outside its tree, say) is killed itself. The child's exit
  // status, as wait() answers it.
  std::optional<ExitStatus> end_tree();
  // Whether any process of the tree, the child included, may still be alive:
  // false once the reaper has exited (and, had it ended early, what it left
  // behind was ended).
  bool tree_alive() const;
  // A notice of the tree's end for a reader of the child's pipes; fails with
  // the errno value.
  std::expected<TreeEnd, int> tree_end() const;

 private:
  ChildProcess(const ProcessGroups::Reaper& reaper, Pipe control, Pipe status, ProcessGroups& groups);
  // The start under the reaper at `reaper`.
  static std::expected<std::unique_ptr<ChildProcess>, int> start(const ChildOptions& options, ProcessGroups& groups,
                                                                 std::string reaper);
  // Reads what the reaper has reported, waiting at most `timeout_ms` (-1: no
  // limit) for it; false when nothing came (or the reports have ended).
  bool take_reports(int timeout_ms);
  // Lets the reaper go on should a process of its tree have stopped it.
  void resume_reaper() const;
  // Waits at most `timeout_ms` (-1: no limit) for the reaper's exit, once
  // its reports have ended.
  void wait_for_reaper(int timeout_ms) const;
  // Whether the reaper has ended early; the first time, what it left behind
  // is ended before this answers.
  bool reaper_lost() const;

  int reaper_pid_;
  int reaper_pidfd_;
  std::uint64_t reaper_start_ticks_;
  mutable bool orphans_ended_ = false;
  Pipe control_;  // this program's end of the reaper's control socket
  Pipe status_;   // the reaper's reports
  std::string status_bytes_;
  bool status_ended_ = false;
  ProcessGroups* groups_;
  int pid_ = -1;
  int forked_pid_ = -1;
  int start_error_ = 0;
  std::optional<ExitStatus> exit_;
  std::optional<std::chrono::steady_clock::time_point> kill_asked_at_;
  std::function<void()> between_reaper_looks_;
  Pipe stdin_;
  Pipe stdout_;
  Pipe stderr_;
};

}  // namespace vexlo::platform
