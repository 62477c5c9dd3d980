#include "workspace/command_runner.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "command/managed.h"
#include "command/runtime.h"
#include "platform/process.h"
#include "platform/process/child_process.h"
#include "platform/slow_peers.h"
#include "workspace/app_state.h"
#include "workspace/project_handles.h"
#include "workspace/sandbox.h"

namespace vexlo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view stdout_name = "stdout";
constexpr std::string_view stderr_name = "stderr";

// Chunks waiting in the queue at most; a full queue holds the readers back
// (and with them the command), so a flood of output never piles up here.
constexpr std::size_t reader_queue_chunks = 128;

// A chunk of one stream, or its end (no bytes).
struct ReaderMessage {
  std::string_view stream;
  std::optional<std::string> bytes;
};

// The channel from the two reader threads to the run's body.
class ReaderQueue {
 public:
  enum class Wait { message, timeout, disconnected };

  void add_sender() {
    std::lock_guard guard(mutex_);
    ++senders_;
  }

  void sender_done() {
    std::lock_guard guard(mutex_);
    --senders_;
    changed_.notify_all();
  }

  // False when the receiver is gone (the message is dropped).
  bool push(ReaderMessage message) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return receiver_gone_ || queue_.size() < reader_queue_chunks || !message.bytes; });
    if (receiver_gone_) return false;
    queue_.push_back(std::move(message));
    changed_.notify_all();
    return true;
  }

  Wait pop_until(Clock::time_point deadline, ReaderMessage& out) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return !queue_.empty() || senders_ == 0; });
    if (!queue_.empty()) {
      out = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
      return Wait::message;
    }
    return senders_ == 0 ? Wait::disconnected : Wait::timeout;
  }

  void close_receiver() {
    std::lock_guard guard(mutex_);
    receiver_gone_ = true;
    queue_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ReaderMessage> queue_;
  int senders_ = 0;
  bool receiver_gone_ = false;
};

// Reads one stream in chunks until its end, the end of the run's tree (a
// process outside the tree may hold the pipe) or the run's cancel, then
// reports the end.
void read_stream(ReaderQueue& queue, platform::Pipe pipe, platform::TreeEnd tree, std::string_view stream,
                 const platform::ReadCancel& cancel) {
  platform::name_this_thread(output_reader_thread_name);
  std::array<char, command_read_chunk_bytes> buffer;
  bool delivered = true;
  for (;;) {
    auto n = pipe.read(buffer, cancel, tree);
    if (!n || *n == 0) break;
    if (!queue.push({stream, std::string(buffer.data(), *n)})) {
      delivered = false;
      break;
    }
  }
  if (delivered) queue.push({stream, std::nullopt});
  pipe.close();
  queue.sender_done();
}

// The run's two output readers. They end with the run's tree, or with the
// run however it ends.
class Readers {
 public:
  Readers(ReaderQueue& queue, platform::ReadCancel cancel) : queue_(queue), cancel_(std::move(cancel)) {}
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;
  ~Readers() {
    cancel_.raise();
    queue_.close_receiver();
    for (auto& thread : threads_) thread.join();
  }

  // Starts a reader; the number started counts the open streams. A thread
  // the system refuses fails with "İç hata: " and its text.
  std::expected<void, std::string> start(platform::Pipe pipe, platform::TreeEnd tree, std::string_view stream) {
    queue_.add_sender();
    try {
      threads_.emplace_back([this, pipe = std::move(pipe), tree = std::move(tree), stream]() mutable {
        read_stream(queue_, std::move(pipe), std::move(tree), stream, cancel_);
      });
      return {};
    } catch (const std::system_error& e) {
      queue_.sender_done();
      return std::unexpected("İç hata: " + os_error_text(e.code().value()));
    }
  }

 private:
  ReaderQueue& queue_;
  platform::ReadCancel cancel_;
  std::vector<std::thread> threads_;
};

std::int32_t exit_code_of(const platform::ExitStatus& status) {
  return status.signal != 0 ? 128 + status.signal : status.code;
}

const char* drain_name(CommandRunResult::Drain drain) {
  switch (drain) {
    case CommandRunResult::Drain::killed:
      return "killed";
    case CommandRunResult::Drain::cut:
      return "cut";
    case CommandRunResult::Drain::none:
      break;
  }
  return "none";
}

}  // namespace

json to_json(const CommandRunResult& r) {
  return json{{"exitCode", r.exit_code ? json(*r.exit_code) : json(nullptr)},
              {"output", r.output},
              {"timedOut", r.timed_out},
              {"killed", r.killed},
              {"durationMs", r.duration_ms},
              {"truncated", r.truncated},
              {"reaperEnded", r.reaper_ended},
              {"drain", drain_name(r.drain)}};
}

json to_json(const OutputEvent& event) { return json{{"stream", event.stream}, {"text", event.text}}; }

std::uint64_t effective_timeout_secs(std::optional<std::uint64_t> timeout_secs) {
  const std::uint64_t secs = timeout_secs.value_or(default_command_timeout_secs);
  return std::clamp<std::uint64_t>(secs, 1, max_command_timeout_secs);
}

std::vector<std::string> shell_argv(const std::string& command) {
  return {"bash", "--noprofile", "--norc", "-c", command};
}

std::expected<CommandRunResult, std::string> run_command_body(
    const std::string& command, std::optional<std::uint64_t> timeout_secs, const OpenProject& project,
    const std::atomic<bool>& kill_flag, platform::ProcessGroups& groups, const OutputCapture::Poster& post) {
  if (trim_white_space(command).empty()) return std::unexpected(std::string(empty_command_message));
  if (command.size() > command_max_bytes) return std::unexpected(std::string(command_too_long_message));
  const auto timeout = std::chrono::seconds(effective_timeout_secs(timeout_secs));
  const auto start = Clock::now();

  auto root = open_project_root(project);
  if (!root) {
    if (root_taken_over(root.error())) return std::unexpected(std::string(sandbox_message::outside));
    return std::unexpected(fill(command_start_failed_message, {os_error_text(root.error())}));
  }
  platform::ChildOptions options;
  options.argv = shell_argv(command);
  options.cwd_fd = root->get();
  options.env = {{"NO_COLOR", "1"}, {"TERM", "dumb"}};
  auto spawned = platform::ChildProcess::spawn(options, groups);
  if (!spawned) {
    const platform::SpawnError& error = spawned.error();
    return std::unexpected(
        fill(command_start_failed_message,
             {error.reaper.empty() ? os_error_text(error.code) : path_error_text(error.reaper, error.code)}));
  }
  // Released last: ending it kills whatever of the run is still alive.
  std::unique_ptr<platform::ChildProcess> child = std::move(*spawned);

  auto cancel = platform::ReadCancel::create();
  if (!cancel) return std::unexpected(fill(command_start_failed_message, {os_error_text(cancel.error())}));
  auto stdout_end = child->tree_end();
  if (!stdout_end) return std::unexpected(fill(command_start_failed_message, {os_error_text(stdout_end.error())}));
  auto stderr_end = child->tree_end();
  if (!stderr_end) return std::unexpected(fill(command_start_failed_message, {os_error_text(stderr_end.error())}));
  ReaderQueue queue;
  Readers readers(queue, std::move(*cancel));
  if (auto started = readers.start(child->take_stdout(), std::move(*stdout_end), stdout_name); !started)
    return std::unexpected(started.error());
  if (auto started = readers.start(child->take_stderr(), std::move(*stderr_end), stderr_name); !started)
    return std::unexpected(started.error());
  int open_streams = 2;

  OutputCapture capture(post);
  std::string stdout_pending;
  std::string stderr_pending;
  std::optional<platform::ExitStatus> exited;
  std::optional<Clock::time_point> exit_at;
  bool terminated = false;
  bool timed_out = false;
  auto drain = CommandRunResult::Drain::none;

  for (;;) {
    if (open_streams > 0) {
      ReaderMessage message;
      switch (queue.pop_until(Clock::now() + command_poll_interval, message)) {
        case ReaderQueue::Wait::message:
          if (message.bytes) {
            std::string& pending = message.stream == stdout_name ? stdout_pending : stderr_pending;
            capture.capture(message.stream, decode_utf8_chunk(pending, *message.bytes));
          } else if (open_streams > 0) {
            --open_streams;
          }
          break;
        case ReaderQueue::Wait::timeout:
          break;
        case ReaderQueue::Wait::disconnected:
          open_streams = 0;
          break;
      }
    } else if (!exited) {
      // Nothing left to read: the pass waits for the shell's end instead.
      exited = child->wait_for(command_poll_interval);
      if (exited) exit_at = Clock::now();
    } else {
      std::this_thread::sleep_for(command_gone_check_interval);
    }

    bool still_running = false;
    if (!exited) {
      exited = child->try_wait();
      if (exited) {
        exit_at = Clock::now();
      } else {
        still_running = true;
        if (!terminated) {
          if (kill_flag.load()) {
            child->kill_tree();
            terminated = true;
          } else if (Clock::now() - start > timeout) {
            child->kill_tree();
            terminated = true;
            timed_out = true;
          }
        }
      }
    }

    // A stopped run answers only once every process of its tree is gone
    // (the reaper kills what is forked while the kill goes on).
    const bool left_alive = terminated && child->tree_alive();
    if (left_alive) child->kill_tree();
    if (exited && open_streams == 0 && !left_alive) break;
    if (exit_at) {
      const auto since_exit = Clock::now() - *exit_at;
      if (since_exit > command_drain_kill_after) {
        child->kill_tree();
        drain = CommandRunResult::Drain::killed;
      }
      if (since_exit > platform::for_slow_peers(command_drain_max)) {
        drain = CommandRunResult::Drain::cut;
        break;
      }
    }
    if (terminated && still_running) {
      exited = child->try_wait();
      if (exited) exit_at = Clock::now();
    }
  }

  capture.capture(stdout_name, flush_utf8_decoder(stdout_pending));
  capture.capture(stderr_name, flush_utf8_decoder(stderr_pending));
  auto assembled = capture.finish();
  // Whatever is left of the tree ends before the answer; a reaper that
  // ended early, also after the shell's exit was seen, ended the run.
  const auto ended = child->end_tree();
  const bool reaper_ended = ended && ended->reaper_ended;
  if (reaper_ended) terminated = true;

  CommandRunResult result;
  result.exit_code = terminated ? std::nullopt : std::optional<std::int32_t>(exit_code_of(*exited));
  result.output = std::move(assembled.output);
  result.truncated = assembled.truncated;
  result.timed_out = timed_out;
  result.killed = terminated;
  result.reaper_ended = reaper_ended;
  result.drain = drain;
  result.duration_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return result;
}

CommandResult tool_run_command(Invocation& in) {
  VX_ARG(project, std::string, "project");
  VX_ARG(id, std::string, "id");
  VX_ARG(command, std::string, "command");
  VX_OPT_ARG(timeout_secs, std::uint64_t, "timeoutSecs");
  VX_ARG(on_output, Channel, "onOutput");

  AppState& state = *in.managed.state;
  auto open = state.session_project_dir(project);
  if (!open) return std::unexpected(json(open.error()));

  auto kill_flag = state.start_command(id);
  // A page gone before the run was known stops it as the page's end stops the others.
  if (in.page_gone()) kill_flag->store(true);
  platform::ProcessGroups& groups = *in.managed.groups;
  const OutputCapture::Poster post = [&on_output](std::string_view stream, std::string_view text) {
    try {
      on_output.send(to_json(OutputEvent{std::string(stream), std::string(text)}));
    } catch (...) {
      // A live piece that cannot be posted is left out; the result still has it.
    }
  };
  CommandResult result = in.managed.runtime->run_blocking([&]() -> CommandResult {
    auto body = run_command_body(command, timeout_secs, *open, *kill_flag, groups, post);
    if (!body) return std::unexpected(json(std::move(body.error())));
    return to_json(*body);
  });
  state.end_command(id);
  return result;
}

CommandResult tool_kill_command(Invocation& in) {
  VX_ARG(id, std::string, "id");
  in.managed.state->request_command_stop(id);
  return json(nullptr);
}

std::vector<CommandSpec> runner_commands() {
  return {
      {"tool_run_command", CommandKind::async, tool_run_command},
      {"tool_kill_command", CommandKind::sync, tool_kill_command},
  };
}

}  // namespace vexlo
