/*
 * Implements the stdio transport and the two loops that read the server's output. StdioTransport
 * owns the child and an InputWriter. send turns a message into one line and queues it. close
 * finishes the writer, gives the child a grace period, ends its tree and then stops the writer.
 * The stdout reader splits chunks into lines and passes each through read_message and
 * deliver_read_message, while the stderr reader only logs. The stdout reader and the writer's
 * stall handler share the `ended` flag, so inbound learns of the end at most once.
 */
#include "mcp/transport/stdio_transport.h"

#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "mcp/transport/input_writer.h"
#include "mcp/transport/message_reader.h"
#include "platform/process.h"
#include "platform/slow_peers.h"

namespace vexlo {
namespace {

using Clock = std::chrono::steady_clock;

std::string describe_exit(const platform::ExitStatus& status) {
  // A reaper that vanished is never taken for the server's own end.
  if (status.reaper_ended) return std::string(reaper_ended_report);
  if (status.signal != 0) return "signal " + to_text(status.signal);
  return "exit code " + to_text(status.code);
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\n\f\r") == std::string_view::npos; }

// Most capacity the line buffer keeps after a long line has gone through.
constexpr std::size_t line_keep_capacity = 1'048'576;

void log_stderr_line(const LogSink& log, std::string_view line) {
  const std::string preview = printable_preview(line, stderr_preview_chars);
  if (!trim_white_space(preview).empty()) log("[stderr] " + preview);
}

}  // namespace

StdioTransport::StdioTransport(std::unique_ptr<platform::ChildProcess> child, std::shared_ptr<std::atomic<bool>> ended)
    : ended_(std::move(ended)), child_(std::move(child)), pid_(static_cast<std::uint32_t>(child_->pid())) {}

std::expected<std::shared_ptr<StdioTransport>, std::string> StdioTransport::start(
    std::unique_ptr<platform::ChildProcess> child, platform::Pipe input, std::shared_ptr<std::atomic<bool>> ended,
    InboundHandler inbound) {
  std::shared_ptr<StdioTransport> transport(new StdioTransport(std::move(child), ended));
  // The handler holds the transport only weakly, so the writer thread does not keep it alive; if
  // the transport is already gone, there is nothing left to close.
  auto on_stall = [weak = transport->weak_from_this(), ended, inbound = std::move(inbound)](bool input_closed) {
    if (!ended->exchange(true)) {
      inbound(InboundClosed{std::string(input_closed ? closed_input : transport_closed_error)});
    }
    if (auto self = weak.lock()) self->close();
  };
  auto writer = InputWriter::start(std::move(input), std::move(on_stall));
  if (!writer) return std::unexpected(writer.error());
  transport->writer_ = std::move(*writer);
  return transport;
}

StdioTransport::~StdioTransport() { close(); }

std::expected<void, std::string> StdioTransport::send(json message) {
  return send_by(std::move(message), TransportClock::now() + platform::for_slow_peers(transport_send_timeout));
}

std::expected<void, std::string> StdioTransport::send_by(json message, TransportClock::time_point deadline) {
  // Built whole here, so lines of different senders never mix.
  std::string line = dump_json(message);
  line.push_back('\n');
  if (!writer_->push(std::move(line), deadline, is_reply(message))) {
    return std::unexpected(std::string(transport_closed_error));
  }
  return {};
}

void StdioTransport::close() {
  // Set first, so that when killing the child ends its output, the stdout reader reports no Closed
  // for this deliberate close.
  ended_->exchange(true);
  // Without a writer the transport never started, and the child is ended
  // at once.
  const auto deadline = Clock::now() + (writer_ ? stdio_close_grace : Clock::duration::zero());
  if (writer_) writer_->finish(deadline);
  {
    std::lock_guard guard(child_mutex_);
    if (child_) {
      while (Clock::now() < deadline && !child_->try_wait()) std::this_thread::sleep_for(stdio_close_poll);
      exit_status_ = child_->end_tree();
      child_.reset();  // forgets and reaps the reaper
    }
  }
  // A line stuck on a pipe that a stray process still holds ends here.
  if (writer_) writer_->stop();
}

std::optional<std::string> StdioTransport::exit_report() {
  std::lock_guard guard(child_mutex_);
  // After close, the status that close kept answers at once without polling.
  if (!child_) return exit_status_ ? std::optional(describe_exit(*exit_status_)) : std::nullopt;
  for (int attempt = 0; attempt < stdio_exit_polls; ++attempt) {
    if (auto status = child_->try_wait()) return describe_exit(*status);
    std::this_thread::sleep_for(stdio_exit_poll);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> StdioTransport::pid() { return pid_; }

void handle_stdout_line(std::string_view line, const InboundHandler& inbound, const LogSink& log) {
  // Dropping a carriage return before the line feed lets CRLF output read the same as LF output.
  if (line.ends_with('\r')) line.remove_suffix(1);
  // A line of only white space, or an empty one, is skipped instead of being logged as unreadable
  // text.
  if (blank(line)) return;
  deliver_read_message(read_message(line), inbound, [&] {
    log("[stdout, not JSON-RPC, ignored] " + printable_preview(line, stdout_preview_chars));
  });
}

void read_stdout_messages(InboundHandler inbound, LogSink log, std::shared_ptr<std::atomic<bool>> ended,
                          platform::Pipe output, platform::TreeEnd tree) {
  platform::name_this_thread(stdio_reader_thread_name);
  std::vector<char> buffer(stdio_read_bytes);
  std::string line;
  line.reserve(stdio_line_initial_bytes);
  for (;;) {
    auto n = output.read(buffer, tree);
    // The end of the pipe or a failed read: a last line without a line feed is still handled
    // before the end is reported.
    if (!n || *n == 0) {
      if (!line.empty()) handle_stdout_line(line, inbound, log);
      if (!ended->exchange(true)) inbound(InboundClosed{std::string(closed_eof)});
      return;
    }
    const std::string_view chunk(buffer.data(), *n);
    std::size_t start = 0;
    for (std::size_t lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n', start)) {
      // With nothing pending, the line is handled directly from the read buffer without being
      // copied.
      if (line.empty()) {
        handle_stdout_line(chunk.substr(start, lf - start), inbound, log);
      } else {
        line.append(chunk.substr(start, lf - start));
        handle_stdout_line(line, inbound, log);
        line.clear();
        // A buffer that grew past 1 MiB for a long line is released and started again at 16 KiB,
        // so one huge line does not keep its memory.
        if (line.capacity() > line_keep_capacity) {
          line.shrink_to_fit();
          line.reserve(stdio_line_initial_bytes);
        }
      }
      start = lf + 1;
    }
    line.append(chunk.substr(start));
    // Only the unfinished tail is measured, so a partial line past 8 MiB ends the connection
    // before its line feed arrives.
    if (line.size() > stdio_max_line_bytes) {
      if (!ended->exchange(true)) inbound(InboundClosed{std::string(closed_message_too_large)});
      return;
    }
  }
}

void read_stderr_lines(LogSink log, platform::Pipe error, platform::TreeEnd tree) {
  platform::name_this_thread(stdio_reader_thread_name);
  std::vector<char> buffer(stderr_read_bytes);
  std::string line;
  std::size_t total = 0;
  bool had_line = false;  // bytes of a line not yet logged (kept or dropped)
  for (;;) {
    // Each read asks for no more than what remains below the cap, so total reaches the cap exactly
    // and never passes it.
    if (total == stderr_max_total_bytes) {
      if (had_line) log_stderr_line(log, line);
      log(std::string(stderr_dropped_line));
      // Read on to the end, so that the server never writes to a closed pipe.
      for (;;) {
        auto got = error.read(buffer, tree);
        if (!got || *got == 0) return;
      }
    }
    // For example, with 3000 bytes left below the cap, the read asks for 3000 bytes rather than
    // 8192.
    const std::size_t want = std::min(buffer.size(), stderr_max_total_bytes - total);
    auto got = error.read(std::span(buffer.data(), want), tree);
    const std::size_t n = got ? *got : 0;
    if (n == 0) {
      if (had_line) log_stderr_line(log, line);
      return;
    }
    total += n;
    std::string_view chunk(buffer.data(), n);
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, lf);
      // Only the start of a long line is kept; the rest is dropped.
      if (line.size() < stderr_line_keep_bytes) {
        // The keep limit applies across chunks, so a line spread over several reads keeps 65536
        // bytes in total, not per read.
        line.append(piece.substr(0, stderr_line_keep_bytes - line.size()));
      }
      if (lf == std::string_view::npos) {
        // No line feed in this chunk: the line continues in the next read and is logged when its
        // line feed or the end of the pipe comes.
        had_line = true;
        break;
      }
      log_stderr_line(log, line);
      line.clear();
      had_line = false;
      chunk.remove_prefix(lf + 1);
    }
  }
}

}  // namespace vexlo
