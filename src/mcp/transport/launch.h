#pragma once
// Server launch: a launch description becomes a running transport, a child
// process with its two reader threads for a stdio server, an HTTP client and
// the streamable HTTP transport for an HTTP server.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mcp/transport/transport.h"

namespace vexlo {

namespace platform {
class ProcessGroups;
}

// A stdio server: the full path of its program (never looked up in PATH),
// its arguments in order, its complete environment and its working folder.
struct StdioLaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path cwd;
};

// An HTTP server: its checked URL and the headers sent with every request.
struct HttpLaunchSpec {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Everything a launch needs, secrets filled in; never written to disk or log.
using LaunchSpec = std::variant<StdioLaunchSpec, HttpLaunchSpec>;

using LaunchResult = std::expected<std::shared_ptr<McpTransport>, std::string>;

// The manager's launcher: launch_transport with the program's process groups
// bound, or a stand-in in tests.
using Launcher = std::function<LaunchResult(const LaunchSpec& spec, InboundHandler inbound, LogSink log,
                                            std::chrono::seconds call_timeout)>;

inline constexpr std::string_view mcp_user_agent = "Vexlo/0.4.0";
inline constexpr auto http_connect_timeout = std::chrono::seconds(10);
// Added to the call timeout for the total limit of one HTTP request.
inline constexpr auto http_total_limit_margin = std::chrono::seconds(5);

// The limit of one HTTP request: the call timeout plus the margin, saturating
// instead of overflowing.
std::chrono::milliseconds http_total_limit(std::chrono::seconds call_timeout);

// Starts a stdio server (its process group registered in `groups`, its
// readers running) or builds an HTTP transport (nothing is sent). Errors:
// "spawn_failed: " and the system's text, "http_client: " and the client's.
// A stdio launch logs "started <program> (pid N)". `call_timeout` matters
// to HTTP only (http_total_limit).
LaunchResult launch_transport(const LaunchSpec& spec, InboundHandler inbound, LogSink log,
                              std::chrono::seconds call_timeout, platform::ProcessGroups& groups);

}  // namespace vexlo
