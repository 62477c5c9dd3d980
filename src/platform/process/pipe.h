#pragma once
// The ends of the pipes this program and its children talk through, and
// what a read or write on one waits for besides its pipe: a cancel, or the
// end of the child's tree (child_process.h).
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace vexlo::platform {

class TreeEnd;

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
  // The same, waiting for input or the tree's end: once the tree has ended,
  // only what was in the pipe then is read, and 0 answers as at the end of
  // the file after it (a process outside the tree may still hold the pipe
  // open, and write on).
  std::expected<std::size_t, int> read(std::span<char> buffer, TreeEnd& tree);
  // Both: ECANCELED once `cancel` is raised, otherwise as with `tree` alone.
  std::expected<std::size_t, int> read(std::span<char> buffer, const ReadCancel& cancel, TreeEnd& tree);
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
  // Reads, waiting for input, `cancel` and the end of `tree` (either may be
  // absent).
  std::expected<std::size_t, int> read_watching(std::span<char> buffer, const ReadCancel* cancel, TreeEnd* tree);

  int fd_ = -1;
};

// Readable for good once every process of a child's tree has ended (its
// reaper has exited): what Pipe::read with it waits for besides input. One
// for each pipe read.
class TreeEnd {
 public:
  TreeEnd(TreeEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), left_(other.left_) {}
  TreeEnd& operator=(TreeEnd&&) = delete;
  TreeEnd(const TreeEnd&) = delete;
  ~TreeEnd();
  int fd() const { return fd_; }

 private:
  friend class ChildProcess;
  friend class Pipe;
  explicit TreeEnd(int fd) : fd_(fd) {}
  int fd_ = -1;
  // Once the end is seen: what of the pipe's content then is still to read.
  std::optional<std::size_t> left_;
};

// Moves a new descriptor of this program (closing `fd`) to one above the
// reaper's own (reaper_protocol.h), which a child's start sets from pipe
// ends: a pipe end must never be one of them, as it could be once this
// program closed its own. Answers `fd` itself when it already is; fails
// with the errno value.
std::expected<int, int> above_reaper_fds(int fd);

}  // namespace vexlo::platform
