#pragma once
// The stdio transport: the server runs as a child process (under a reaper,
// the leader of a session of its own) and exchanges one compact JSON text
// per line over its standard input and output; its standard error goes to
// the log. The server's end shows as the end of its output, and so does the
// end of its tree, which follows once it has ended with nothing of its
// session left (a process it started that left the session and still holds
// the output is killed then).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/transport/transport.h"
#include "platform/process/child_process.h"

namespace vexlo {

// A standard-output line longer than this ends the connection.
inline constexpr std::size_t stdio_max_line_bytes = 8'388'608;
inline constexpr std::size_t stdio_read_bytes = 65'536;
inline constexpr std::size_t stdio_line_initial_bytes = 16'384;
// Standard error: read in pieces of this size, logged up to this much over
// the reader's life (then read to its end and dropped, which one line says),
// each line kept up to its first stderr_line_keep_bytes.
inline constexpr std::size_t stderr_read_bytes = 8'192;
inline constexpr std::size_t stderr_max_total_bytes = 67'108'864;
inline constexpr std::string_view stderr_dropped_line = "[stderr] 64 MiB logged; the rest is read and dropped";
inline constexpr std::size_t stderr_line_keep_bytes = 65'536;
inline constexpr std::size_t stdout_preview_chars = 300;
inline constexpr std::size_t stderr_preview_chars = 4'000;
// The name of a server's two output readers, as /proc shows them.
inline constexpr char stdio_reader_thread_name[] = "vexlo-mcp-read";
// `close` gives the child this long to leave after its input ends.
inline constexpr auto stdio_close_grace = std::chrono::milliseconds(1'500);
inline constexpr auto stdio_close_poll = std::chrono::milliseconds(30);
// The exit report of a server whose reaper ended before the server did (the
// server killed or stopped it, say): its processes were ended all the same.
inline constexpr std::string_view reaper_ended_report = "its reaper ended first; its processes were ended";
// `exit_report` asks this often, this far apart, before answering nothing.
inline constexpr int stdio_exit_polls = 20;
inline constexpr auto stdio_exit_poll = std::chrono::milliseconds(25);

class InputWriter;

class StdioTransport final : public McpTransport, public std::enable_shared_from_this<StdioTransport> {
 public:
  // Takes over a started child (its output pipes already handed to the
  // readers), the write end of its standard input and the flag shared with
  // the standard-output reader, and starts the writer of its input. A line
  // still going out at its deadline ends the connection: `inbound` then
  // learns Closed("closed") (unless the end was told already) and the child
  // is ended; so does an input the server closed, as Closed("input_closed"). Fails with the system's text when the writer cannot start.
  static std::expected<std::shared_ptr<StdioTransport>, std::string> start(
      std::unique_ptr<platform::ChildProcess> child, platform::Pipe input, std::shared_ptr<std::atomic<bool>> ended,
      InboundHandler inbound);
  // Closes first.
  ~StdioTransport() override;
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  // Queues the message's compact text and one line feed for the writer, to
  // go out within transport_send_timeout; fails with "closed" once the
  // input is gone, cannot be written or is being closed. Replies to the
  // server's requests beyond stdio_max_queued_replies are dropped.
  std::expected<void, std::string> send(json message) override;
  std::expected<void, std::string> send_by(json message, TransportClock::time_point deadline) override;
  // Ends the child's input after what is queued, gives it stdio_close_grace
  // to leave, then kills its tree and reaps it. Its id and exit status stay
  // known.
  void close() override;
  void set_protocol_version(const std::string&) override {}
  // "exit code N", "signal N" or reaper_ended_report once the child has
  // ended; asks for about 500 ms before answering nothing for a child that
  // still runs.
  std::optional<std::string> exit_report() override;
  std::optional<std::uint32_t> pid() override;

 private:
  StdioTransport(std::unique_ptr<platform::ChildProcess> child, std::shared_ptr<std::atomic<bool>> ended);

  std::shared_ptr<std::atomic<bool>> ended_;
  std::shared_ptr<InputWriter> writer_;
  std::mutex child_mutex_;
  std::unique_ptr<platform::ChildProcess> child_;  // gone once closed
  std::uint32_t pid_;
  std::optional<platform::ExitStatus> exit_status_;  // kept by close
};

// The reader bodies, each run on a thread of its own by the launch. Each
// takes the end of the server's tree as the end of its pipe, once what the
// tree wrote is read.
// Reads lines from standard output until it ends, fails or a line grows past
// stdio_max_line_bytes; reports the end once, unless `ended` was set first.
void read_stdout_messages(InboundHandler inbound, LogSink log, std::shared_ptr<std::atomic<bool>> ended,
                          platform::Pipe output, platform::TreeEnd tree);
// Logs standard error line by line until it ends or fails; past
// stderr_max_total_bytes it logs stderr_dropped_line once and reads the rest
// without logging it: standard error never ends the connection, and a
// talkative server never meets a closed pipe (which kills most of them).
void read_stderr_lines(LogSink log, platform::Pipe error, platform::TreeEnd tree);
// One standard-output line (without its line feed): a JSON value, each
// element of a JSON array apart, or a log line for text that is not JSON.
void handle_stdout_line(std::string_view line, const InboundHandler& inbound, const LogSink& log);

}  // namespace vexlo
