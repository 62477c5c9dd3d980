/*
 * Turns a LaunchSpec into a running transport. For a stdio spec it spawns the child with an exact
 * program and environment and takes its three pipes. It then hands stdin to StdioTransport::start
 * and detaches one thread that reads stdout messages and, when stderr is open, one that logs
 * stderr lines. The shared `ended` flag lets whichever side sees the end first report it, and
 * report it once. For an HTTP spec it only builds a client and the transport, whose per-request
 * limit is derived from the call timeout.
 */
#include "mcp/transport/launch.h"

#include <limits>
#include <system_error>
#include <thread>

#include "api/http_client.h"
#include "base/os_error.h"
#include "base/text.h"
#include "mcp/transport/http_transport.h"
#include "mcp/transport/stdio_transport.h"
#include "platform/process/child_process.h"

namespace vexlo {
namespace {

LaunchResult launch_stdio(const StdioLaunchSpec& spec, InboundHandler inbound, LogSink log,
                          platform::ProcessGroups& groups) {
  platform::ChildOptions options;
  options.argv.push_back(spec.program.string());
  options.argv.insert(options.argv.end(), spec.args.begin(), spec.args.end());
  options.cwd = spec.cwd;
  options.env = spec.env;
  options.exact_env = true;
  options.exact_program = true;
  options.stdin_pipe = true;
  // A server that has ended, with nothing of its session left, has ended
  // for good: what it started that holds its output goes with it.
  options.end_with_session = true;
  auto spawned = platform::ChildProcess::spawn(options, groups);
  if (!spawned) {
    const platform::SpawnError& error = spawned.error();
    // When the error names a reaper, its path goes before the system's text, giving "spawn_failed:
    // <reaper>: <text>"; otherwise only the text follows the prefix.
    const std::string reaper = error.reaper.empty() ? "" : error.reaper.string() + ": ";
    return std::unexpected("spawn_failed: " + reaper + os_error_message(error.code));
  }
  // Released on any failure below: that kills the child's group.
  std::unique_ptr<platform::ChildProcess> child = std::move(*spawned);
  platform::Pipe input = child->take_stdin();
  if (!input.is_open()) return std::unexpected(std::string("spawn_failed: no stdin"));
  platform::Pipe output = child->take_stdout();
  if (!output.is_open()) return std::unexpected(std::string("spawn_failed: no stdout"));
  platform::Pipe error = child->take_stderr();
  // Each reader also ends with the server's tree, whoever else holds its pipe.
  auto output_end = child->tree_end();
  if (!output_end) return std::unexpected("spawn_failed: " + os_error_message(output_end.error()));
  auto error_end = child->tree_end();
  if (!error_end) return std::unexpected("spawn_failed: " + os_error_message(error_end.error()));

  log("started " + spec.program.string() + " (pid " + to_text(child->pid()) + ")");
  // Shared by the transport's stall handler and the stdout reader; whichever exchanges it to true
  // first is the only one that sends InboundClosed.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto started = StdioTransport::start(std::move(child), std::move(input), ended, inbound);
  if (!started) return std::unexpected("spawn_failed: " + started.error());
  std::shared_ptr<StdioTransport> transport = std::move(*started);
  try {
    std::thread(read_stdout_messages, inbound, log, ended, std::move(output), std::move(*output_end)).detach();
    if (error.is_open()) std::thread(read_stderr_lines, log, std::move(error), std::move(*error_end)).detach();
  } catch (const std::system_error& e) {
    // Once the transport owns the child, closing it ends the child's tree, so a failed reader
    // start leaves no server running without readers.
    transport->close();
    return std::unexpected("spawn_failed: " + std::string(e.what()));
  }
  return transport;
}

LaunchResult launch_http(const HttpLaunchSpec& spec, InboundHandler inbound, LogSink log,
                         std::chrono::seconds call_timeout) {
  HttpClient::Options options;
  options.user_agent = std::string(mcp_user_agent);
  options.connect_timeout = http_connect_timeout;
  auto client = HttpClient::create(std::move(options));
  if (!client) return std::unexpected("http_client: " + client.error());
  return std::make_shared<HttpTransport>(spec.url, spec.headers, std::move(*client), http_total_limit(call_timeout),
                                         std::move(inbound), std::move(log));
}

}  // namespace

std::chrono::milliseconds http_total_limit(std::chrono::seconds call_timeout) {
  using Rep = std::chrono::milliseconds::rep;
  constexpr Rep max_ms = std::numeric_limits<Rep>::max();
  constexpr Rep margin_ms = std::chrono::milliseconds(http_total_limit_margin).count();
  // A negative timeout counts as zero and gives just the margin, 5000 ms. For example, 10 s gives
  // 10 * 1000 + 5000 = 15000 ms.
  const Rep secs = std::max<Rep>(call_timeout.count(), 0);
  // Checked before multiplying so that secs * 1000 + margin cannot overflow; any count above (max
  // - 5000) / 1000 saturates to the largest millisecond value.
  if (secs > (max_ms - margin_ms) / 1000) return std::chrono::milliseconds(max_ms);
  return std::chrono::milliseconds(secs * 1000 + margin_ms);
}

LaunchResult launch_transport(const LaunchSpec& spec, InboundHandler inbound, LogSink log,
                              std::chrono::seconds call_timeout, platform::ProcessGroups& groups) {
  if (const auto* stdio = std::get_if<StdioLaunchSpec>(&spec)) {
    return launch_stdio(*stdio, std::move(inbound), std::move(log), groups);
  }
  // Any spec that is not stdio is the HTTP alternative, the only other type in the variant.
  return launch_http(std::get<HttpLaunchSpec>(spec), std::move(inbound), std::move(log), call_timeout);
}

}  // namespace vexlo
