#pragma once
// vexlo-driver for the MCP command tests: its folders and home under a
// temporary one, mcp.json as given before it starts, in-memory credentials,
// and the commands as JSON lines. Every message it prints is kept.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "support/driver_process.h"
#include "support/run_as.h"
#include "support/test_env.h"

namespace vexlo::test {

// The fixtures the MCP command tests start.
std::string fake_stdio_path();
std::string reference_server_path();

// A user stdio server of mcp.json running the fake with `script`.
json fake_user_server(const std::string& name, const json& script = json::object());

// True when the server lists tools and every one is "ok".
bool all_tools_ok(const json& server);

class McpDriver {
 public:
  // `args`: the driver's arguments (in-memory credentials unless told
  // otherwise); `program`: the driver to run, the build's when empty;
  // `user`: the user it runs as (with its folders), this test's when none.
  explicit McpDriver(const std::optional<std::string>& mcp_json = std::nullopt,
                     std::vector<std::string> args = {"--memory-credentials"}, const std::string& program = {},
                     const std::optional<RunAs>& user = std::nullopt);
  ~McpDriver();

  std::filesystem::path data_dir() const;
  // The driver's home folder (user servers run in it).
  std::filesystem::path home() const;
  const TempDir& dir() const { return dir_; }
  DriverProcess& process() { return *driver_; }

  std::int64_t send(const std::string& cmd, const json& args = json::object());
  // Waits `timeout` times the slow-peer factor at most.
  json reply(std::int64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // How many of the calls `ids` have had their replies, without waiting for any.
  std::size_t answered(const std::vector<std::int64_t>& ids);
  // The answer of a call that must succeed / fail.
  json ok(const std::string& cmd, const json& args = json::object());
  // mcp_ensure (with `args`) at its longest wait, asked again while a server
  // still connects (a loaded machine starts interpreters many times slower),
  // up to eight times (times the slow-peer factor); its last overview.
  json ensure(json args = json::object());
  json err(const std::string& cmd, const json& args = json::object());
  // Opens `root` as a project; its key.
  std::string open_project(const std::filesystem::path& root);
  // Saves a user server with its secrets (none for null; a new server unless
  // `editing`).
  void save_server(const json& server, const json& secrets = json::object(), const json& editing = nullptr);
  // mcp_prepare's ticket (the test fails when there is none).
  std::string ticket(const std::string& project, const std::string& server, const std::string& tool,
                     const std::string& args = "{}");
  // Prepares and runs one call; mcp_call's whole reply.
  json call(const std::string& project, const std::string& server, const std::string& tool,
            const std::string& args = "{}", const std::string& decision = "once");
  // The server's log lines without their time of day.
  json log_lines(const std::string& key);
  bool log_has(const std::string& key, const std::string& line);
  // Polls the overview until its server `key` satisfies `ready`.
  json server_when(const std::string& key, const std::function<bool(const json&)>& ready,
                   const json& project = nullptr);
  // The overview's server `key` (null when it lists none).
  json server(const std::string& key, const json& project = nullptr);
  // Every message the driver printed so far, as one text.
  std::string transcript() const;
  // Ends the driver through its exit path (every server stopped).
  void finish();

 private:
  // Takes a message the driver printed into the transcript, a reply also
  // into the replies by id.
  void keep(json message);

  TempDir dir_;
  std::unique_ptr<DriverProcess> driver_;
  std::int64_t next_id_ = 1;
  std::vector<json> seen_;
  // Where in seen_ each reply is: a test that polls for minutes asks for
  // thousands of replies, and a search of the whole transcript for each
  // took the processor the servers it waits for needed.
  std::unordered_map<std::int64_t, std::size_t> replies_;
};

}  // namespace vexlo::test
