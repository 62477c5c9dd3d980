#pragma once
// The user's own MCP servers as the stored MCP document keeps them. Secret
// values are never part of a definition: only the names of the header or
// environment entries whose values live in the credential store.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vexlo {

constexpr std::uint64_t default_timeout_secs = 120;

struct HttpConfig {
  std::string url;
  std::vector<std::string> header_keys = {};  // JSON "headerKeys"
  bool operator==(const HttpConfig&) const = default;
};

struct StdioConfig {
  std::string command;
  std::vector<std::string> args = {};
  std::vector<std::string> env_keys = {};  // JSON "envKeys"
  bool operator==(const StdioConfig&) const = default;
};

using TransportConfig = std::variant<HttpConfig, StdioConfig>;

struct UserServer {
  std::string name;
  TransportConfig transport;
  bool enabled = true;
  std::vector<std::string> disabled_tools = {};
  std::uint64_t timeout_secs = default_timeout_secs;
  bool operator==(const UserServer&) const = default;
};

// The names of a server's secrets: its header keys or its env keys.
const std::vector<std::string>& secret_keys(const TransportConfig& transport);

}  // namespace vexlo
