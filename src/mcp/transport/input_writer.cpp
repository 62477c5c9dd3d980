/*
 * Runs a detached thread that drains a mutex-guarded queue of lines into the server's input pipe,
 * bounding each write by its own deadline and letting `wake_` interrupt it. push, finish and stop
 * only change the shared state under `mutex_` and signal `ready_`. next is the one place the
 * thread waits, and run closes the pipe when the thread ends. The thread holds a shared_ptr to the
 * writer, so the object lives until run returns even after every caller has let go.
 */
#include "mcp/transport/input_writer.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/os_error.h"

namespace vexlo {

InputWriter::InputWriter(platform::Pipe input, platform::ReadCancel wake, StallHandler on_stall)
    : input_(std::move(input)), wake_(std::move(wake)), on_stall_(std::move(on_stall)) {}

std::expected<std::shared_ptr<InputWriter>, std::string> InputWriter::start(platform::Pipe input,
                                                                            StallHandler on_stall) {
  auto wake = platform::ReadCancel::create();
  if (!wake) return std::unexpected(os_error_message(wake.error()));
  std::shared_ptr<InputWriter> writer(new InputWriter(std::move(input), std::move(*wake), std::move(on_stall)));
  try {
    std::thread([writer] { writer->run(); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return writer;
}

bool InputWriter::push(std::string line, Clock::time_point deadline, bool reply) {
  {
    std::lock_guard guard(mutex_);
    if (stopped_ || finishing_) return false;
    if (reply) {
      // A reply past either bound is dropped, yet push still reports success. For example, with 64
      // replies queued the 65th is lost, while a line that is not a reply is still queued.
      if (replies_ >= stdio_max_queued_replies || reply_bytes_ + line.size() > stdio_max_queued_reply_bytes) {
        return true;
      }
      ++replies_;
      reply_bytes_ += line.size();
    }
    lines_.push_back({std::move(line), deadline, reply});
  }
  ready_.notify_one();
  return true;
}

void InputWriter::finish(Clock::time_point deadline) {
  {
    std::lock_guard guard(mutex_);
    if (finishing_) return;
    finishing_ = true;
    finish_by_ = deadline;
  }
  ready_.notify_one();
}

void InputWriter::stop() {
  {
    std::lock_guard guard(mutex_);
    stopped_ = true;
  }
  ready_.notify_one();
  wake_.raise();
}

bool InputWriter::next(Line& line, Clock::time_point& deadline) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return stopped_ || finishing_ || !lines_.empty(); });
  // After finish the queue is still drained: false comes only once the writer has stopped, or once
  // it is finishing and the queue is empty.
  if (stopped_ || lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  if (line.reply) {
    --replies_;
    reply_bytes_ -= line.text.size();
  }
  // While finishing, every line is capped by `finish_by_`, so a line pushed with a later deadline
  // still ends by the finish deadline.
  deadline = finishing_ ? std::min(line.deadline, finish_by_) : line.deadline;
  return true;
}

void InputWriter::run() {
  Line line;
  Clock::time_point deadline;
  while (next(line, deadline)) {
    // Expired while waiting for its turn: nothing of it went out.
    if (Clock::now() >= deadline) continue;
    const auto written = input_.write_until(line.text, deadline, wake_);
    if (written && *written == line.text.size()) continue;
    bool stalled = false;
    {
      std::lock_guard guard(mutex_);
      // Neither a stall nor a failed write is news once the input is being
      // closed from this side.
      stalled = !finishing_ && !stopped_;
      // Setting `stopped_` makes push refuse and next return false, so the loop ends and whatever
      // is still queued is discarded along with the reply counts.
      stopped_ = true;
      lines_.clear();
      replies_ = 0;
      reply_bytes_ = 0;
    }
    if (stalled && on_stall_) on_stall_(!written.has_value());
    break;
  }
  input_.close();
  on_stall_ = nullptr;
}

}  // namespace vexlo
