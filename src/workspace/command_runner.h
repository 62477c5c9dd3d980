#pragma once
// The command runner: one agent command in bash inside an open project
// folder, with live output, a time-out and a stop request, answered with the
// output's head and tail. tool_run_command and tool_kill_command.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "command/router.h"
#include "workspace/command_output.h"

namespace vexlo {

namespace platform {
class ProcessGroups;
}
struct OpenProject;

// A longer command (in bytes) is refused.
inline constexpr std::size_t command_max_bytes = 32'000;
inline constexpr std::uint64_t default_command_timeout_secs = 120;
inline constexpr std::uint64_t max_command_timeout_secs = 600;
inline constexpr auto command_poll_interval = std::chrono::milliseconds(50);
// How often a stopped run looks whether its processes are all gone.
inline constexpr auto command_gone_check_interval = std::chrono::milliseconds(5);
// After the shell's exit what is left of its tree (every descendant, in
// whatever session) is killed once this has passed, and the run ends when
// the longer wait has passed (times the slow-peer factor,
// platform/slow_peers.h), whatever still holds the pipes.
inline constexpr auto command_drain_kill_after = std::chrono::milliseconds(1500);
inline constexpr auto command_drain_max = std::chrono::seconds(4);
inline constexpr std::size_t command_read_chunk_bytes = 8'192;
// The name of a run's output reader threads, as /proc shows them.
inline constexpr char output_reader_thread_name[] = "vexlo-output";

inline constexpr std::string_view empty_command_message = "Boş komut.";
inline constexpr std::string_view command_too_long_message = "Komut çok uzun.";
inline constexpr std::string_view command_start_failed_message = "Komut başlatılamadı: {}";

// The answer of tool_run_command (`CommandResult` to the page; the router's
// own CommandResult has the name in this code).
struct CommandRunResult {
  // null when the runner ended the process (stop request or time-out); a
  // signal the runner did not send gives 128 + its number.
  std::optional<std::int32_t> exit_code;
  std::string output;
  bool timed_out = false;
  bool killed = false;
  std::uint64_t duration_ms = 0;
  bool truncated = false;
  // The run was ended because its reaper ended before its processes did
  // (a process of the run killed or stopped it): killed, with no exit code.
  bool reaper_ended = false;
  // What the wait after the shell's exit came to: `none` (the output ended
  // before command_drain_kill_after passed), `killed` (what was left of the
  // tree was killed then) or `cut` (the run ended at command_drain_max with
  // its output still held). The answer's "drain".
  enum class Drain { none, killed, cut } drain = Drain::none;
};
json to_json(const CommandRunResult& result);

// One live message on the page's onOutput channel.
struct OutputEvent {
  std::string stream;  // "stdout" or "stderr"
  std::string text;
};
json to_json(const OutputEvent& event);

// 0 becomes 1, absent 120, above 600 becomes 600.
std::uint64_t effective_timeout_secs(std::optional<std::uint64_t> timeout_secs);

// The shell's program and arguments for `command` (run as it is, untrimmed).
std::vector<std::string> shell_argv(const std::string& command);

// The body of a run (blocking): checks the command, runs it in the
// project's root folder until it ends, the time-out passes or `kill_flag` is
// raised, and posts live pieces through `post`. Fails with the user's
// message. The root is opened as the file tools open it (no link, the very
// folder that was opened) and the shell starts in that open folder: a root
// that is gone fails the start, anything else in its place is refused as
// lying outside the project.
std::expected<CommandRunResult, std::string> run_command_body(
    const std::string& command, std::optional<std::uint64_t> timeout_secs, const OpenProject& project,
    const std::atomic<bool>& kill_flag, platform::ProcessGroups& groups, const OutputCapture::Poster& post);

CommandResult tool_run_command(Invocation& in);
CommandResult tool_kill_command(Invocation& in);

// The runner's commands for the router.
std::vector<CommandSpec> runner_commands();

}  // namespace vexlo
