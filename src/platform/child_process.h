#pragma once
// Child processes, each the leader of a session and process group of its own
// without a controlling terminal. The session stands for everything the child
// starts: killing it ends the child and its descendants, also those in groups
// of their own (unless one left the session on purpose), and it is registered
// in ProcessGroups from the start until the child is released, so the
// program's exit kills it too.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::platform {

class ProcessGroups;

// Wakes, for good, every read or write that waits on it (Pipe::read and
// Pipe::write_until with it): the way to end readers and writers whose pipe
// a stray process still holds open.
class ReadCancel {
 public:
  // Fails with the errno value (no descriptor left, say).
  static std::expected<ReadCancel, int> create();
  ReadCancel(ReadCancel&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ReadCancel& operator=(ReadCancel&&) = delete;
  ReadCancel(const ReadCancel&) = delete;
  ~ReadCancel();
  void raise() const;
  int fd() const { return fd_; }

 private:
  explicit ReadCancel(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// One end of a pipe to or from a child (close-on-exec); closed with the object.
class Pipe {
 public:
  Pipe() = default;
  explicit Pipe(int fd) : fd_(fd) {}
  ~Pipe();
  Pipe(Pipe&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Waits for input and reads up to `buffer.size()` bytes; 0 at end of file.
  // The error is the errno value (interrupted reads are retried).
  std::expected<std::size_t, int> read(std::span<char> buffer);
  // The same, waiting for input or `cancel`: ECANCELED once it is raised.
  std::expected<std::size_t, int> read(std::span<char> buffer, const ReadCancel& cancel);
  // Writes all of `bytes` (a closed reader gives EPIPE, never a signal).
  std::expected<void, int> write_all(std::string_view bytes);
  // Writes `bytes`, waiting for room in the pipe no later than `deadline`
  // and no longer than `cancel` stays down: the number of bytes written,
  // fewer than all once either came first. Switches the descriptor to
  // non-blocking writes for good.
  std::expected<std::size_t, int> write_until(std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                                              const ReadCancel& cancel);
  void close();

 private:
  int fd_ = -1;
};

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
};

struct ExitStatus {
  int code = 0;    // the exit code when `signal` is 0
  int signal = 0;  // the signal that ended the child; 0 for a normal exit
};

class ChildProcess {
 public:
  // Starts a child in a new session and process group (no controlling
  // terminal) and registers the group in `groups`, which must outlive the
  // child. Standard output and standard error are pipes; the child gets no
  // other descriptor of this program, every signal at its default action and
  // an empty signal mask. Fails with the errno value (a missing program or
  // working folder included; ECANCELED once the program is exiting).
  static std::expected<std::unique_ptr<ChildProcess>, int> spawn(const ChildOptions& options, ProcessGroups& groups);

  // Kills the session, forgets it in the registry and reaps the child.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's process id, which is also its group id.
  int pid() const { return pid_; }

  // The child's pipes; each can be taken once (for a reader thread, say).
  Pipe take_stdin() { return std::move(stdin_); }
  Pipe take_stdout() { return std::move(stdout_); }
  Pipe take_stderr() { return std::move(stderr_); }

  // The exit status if the child has ended, without waiting; nullopt while it
  // runs (or when the question fails). The child stays unreaped until the
  // object ends, so its group id cannot pass to another process before that.
  std::optional<ExitStatus> try_wait();
  // Waits for the child's end. No other thread may still wait when the
  // object ends.
  std::optional<ExitStatus> wait();
  // Waits at most `timeout` for the child's end; nullopt while it runs.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);

  // Sends SIGKILL to every process of the child's session, whatever group it
  // is in (a gone one is ignored).
  void kill_group();
  // Whether any process of the child's session, the child included, is still
  // alive (zombies are not).
  bool session_alive() const;

 private:
  ChildProcess(int pid, ProcessGroups& groups) : pid_(pid), groups_(&groups) {}
  std::optional<ExitStatus> wait_impl(bool block);

  int pid_;
  ProcessGroups* groups_;
  int pidfd_ = -1;  // opened on the first wait_for
  Pipe stdin_;
  Pipe stdout_;
  Pipe stderr_;
};

}  // namespace vexlo::platform
