#pragma once
// The standard input of a stdio server: whole lines queued by any thread and
// written in order by a thread of its own, so that no sender, the standard-
// output reader least of all, ever waits on a server that does not read.
// Every line has a deadline. One that expires before its turn is dropped;
// one still going out at its deadline cannot be taken back (the server may
// hold half of it), so the writer stops for good and reports the stall. A
// write that fails (the server closed its input) stops it and is reported
// the same way: a server that reads no more is at its end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/process/pipe.h"

namespace vexlo {

// Replies to the server's own requests that may wait at once, by count and by
// bytes; more are dropped.
inline constexpr std::size_t stdio_max_queued_replies = 64;
inline constexpr std::size_t stdio_max_queued_reply_bytes = 1'048'576;

class InputWriter {
 public:
  using Clock = std::chrono::steady_clock;
  // Called once, on the writer's thread, when a line's deadline passed
  // while it was going out (with false) or a write failed (with true); the
  // writer has stopped by then.
  using StallHandler = std::function<void(bool input_closed)>;

  // Takes over the write end of the server's input and starts the thread;
  // fails with the system's text.
  static std::expected<std::shared_ptr<InputWriter>, std::string> start(platform::Pipe input, StallHandler on_stall);
  InputWriter(const InputWriter&) = delete;
  InputWriter& operator=(const InputWriter&) = delete;

  // Queues one whole line; false once the writer has stopped or is
  // finishing. A reply beyond the bound is dropped, which is no failure.
  bool push(std::string line, Clock::time_point deadline, bool reply);
  // Takes no more lines, writes those queued until `deadline` at the latest,
  // then closes the input. Returns at once.
  void finish(Clock::time_point deadline);
  // Ends the writing at once and closes the input; returns at once.
  void stop();

 private:
  struct Line {
    std::string text;
    Clock::time_point deadline;
    bool reply = false;
  };

  InputWriter(platform::Pipe input, platform::ReadCancel wake, StallHandler on_stall);
  void run();
  // The next line to write and its deadline; false when the writing is over.
  bool next(Line& line, Clock::time_point& deadline);

  platform::Pipe input_;  // used by the thread alone once it runs
  platform::ReadCancel wake_;
  StallHandler on_stall_;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Line> lines_;
  std::size_t replies_ = 0;
  std::size_t reply_bytes_ = 0;
  bool finishing_ = false;
  Clock::time_point finish_by_;
  bool stopped_ = false;
};

}  // namespace vexlo
