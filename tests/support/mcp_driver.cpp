/*
 * Drives a vexlo-driver child over JSON lines for the MCP command tests. Each command gets a
 * rising id, and replies are read by id. Every message read on the way is kept in seen_, and
 * replies_ indexes replies by id, so a later reply() for one read earlier needs no further read.
 * ok and err wrap send and reply with an expectation on the reply's "ok" and hand back its
 * "value"; the helpers for projects, servers, tickets and logs build on them. finish, also run by
 * the destructor, closes the driver's input and waits for it to exit.
 */
#include "support/mcp_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "config/app_config.h"
#include "platform/slow_peers.h"
#include "support/mcp_fixture.h"

namespace vexlo::test {
namespace fs = std::filesystem;
using namespace std::chrono;

std::string fake_stdio_path() { return std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures/fake_mcp_stdio.py"; }

std::string reference_server_path() {
  return std::string(VEXLO_SOURCE_DIR) +
         "/tests/fixtures/mcp/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
}

// The script object travels as one JSON text argument after --script.
json fake_user_server(const std::string& name, const json& script) {
  return {{"name", name},
          {"transport",
           {{"kind", "stdio"}, {"command", "python3"}, {"args", {fake_stdio_path(), "--script", script.dump()}}}}};
}

// A server with no tools gives false, so one still without tools is not taken for ready.
bool all_tools_ok(const json& server) {
  if (server["tools"].empty()) return false;
  for (const auto& t : server["tools"]) {
    if (t["state"] != "ok") return false;
  }
  return true;
}

McpDriver::McpDriver(const std::optional<std::string>& mcp_json, std::vector<std::string> args,
                     const std::string& program, const std::optional<RunAs>& user) {
  // Written before the driver starts, so it is there when the driver runs.
  if (mcp_json) write_file(data_dir() / "mcp.json", *mcp_json);
  const auto env = scratch_home_env(dir_.path());
  if (user) give_to(dir_.path(), user->uid);
  driver_ = std::make_unique<DriverProcess>(env, args, user ? user->runner : std::vector<std::string>{}, program);
}

McpDriver::~McpDriver() { finish(); }

fs::path McpDriver::home() const { return dir_ / "home"; }

fs::path McpDriver::data_dir() const { return dir_ / "data" / std::string(config::identifier); }

std::int64_t McpDriver::send(const std::string& cmd, const json& args) {
  // Ids start at 1 and never repeat within one driver, which lets replies_ key on them.
  const auto id = next_id_++;
  driver_->send({{"id", id}, {"cmd", cmd}, {"args", args}});
  return id;
}

json McpDriver::reply(std::int64_t id, milliseconds timeout) {
  // A reply read earlier (while waiting for another) is kept in the transcript.
  if (const auto at = replies_.find(id); at != replies_.end()) return seen_[at->second];
  std::vector<json> before;
  auto r = driver_->read_reply(id, &before, platform::for_slow_peers(timeout));
  // Messages read before the wanted reply are kept in order, so replies to other ids stay
  // findable.
  for (auto& message : before) keep(std::move(message));
  if (!r) {
    ADD_FAILURE() << "no reply to " << id;
    // The test fails, but an empty object comes back so callers can still index it.
    return json::object();
  }
  keep(*r);
  return *r;
}

void McpDriver::keep(json message) {
  if (message.value("kind", "") == "reply" && message.contains("id") && message["id"].is_number_integer()) {
    // try_emplace keeps the first reply when an id appears twice.
    replies_.try_emplace(message["id"].get<std::int64_t>(), seen_.size());
  }
  seen_.push_back(std::move(message));
}

std::size_t McpDriver::answered(const std::vector<std::int64_t>& ids) {
  // Takes in what the driver has printed so far (a wait of a few
  // milliseconds at most, when it has printed nothing).
  while (auto message = driver_->read_message(milliseconds(5))) keep(std::move(*message));
  // Counts ids with a kept reply; an id listed twice in `ids` counts twice.
  return static_cast<std::size_t>(std::ranges::count_if(ids, [&](std::int64_t id) { return replies_.contains(id); }));
}

json McpDriver::ensure(json args) {
  // Each ask lets the driver wait up to 15 s; with a slow-peer factor of 2 the loop asks at most
  // 16 times.
  args["waitMs"] = 15'000;
  json overview;
  for (int asked = 0; asked < 8 * platform::slow_peer_factor(); ++asked) {
    overview = ok("mcp_ensure", args);
    const json servers = overview.value("servers", json::array());
    // A reply without "servers" counts as none still connecting and ends the loop.
    if (std::ranges::none_of(servers, [](const json& s) { return s.value("status", "") == "connecting"; })) break;
  }
  return overview;
}

json McpDriver::ok(const std::string& cmd, const json& args) {
  auto r = reply(send(cmd, args));
  EXPECT_EQ(r["ok"], true) << cmd << " " << r.dump();
  return r["value"];
}

json McpDriver::err(const std::string& cmd, const json& args) {
  auto r = reply(send(cmd, args));
  EXPECT_EQ(r["ok"], false) << cmd << " " << r.dump();
  return r["value"];
}

std::string McpDriver::open_project(const fs::path& root) {
  return ok("project_open", {{"path", root.string()}})["key"];
}

void McpDriver::save_server(const json& server, const json& secrets, const json& editing) {
  // A null `secrets` is sent as an empty object.
  ok("mcp_user_save",
     {{"server", server}, {"secrets", secrets.is_null() ? json::object() : secrets}, {"editing", editing}});
}

std::string McpDriver::ticket(const std::string& project, const std::string& server, const std::string& tool,
                              const std::string& args) {
  const json prepared = ok("mcp_prepare", {{"project", project}, {"server", server}, {"tool", tool}, {"args", args}});
  // A value that is not an object, or has no "ticket", gives an empty ticket, which call still
  // sends.
  return prepared.is_object() ? prepared.value("ticket", "") : "";
}

json McpDriver::call(const std::string& project, const std::string& server, const std::string& tool,
                     const std::string& args, const std::string& decision) {
  const std::string t = ticket(project, server, tool, args);
  // reply rather than ok, so a refused call returns its whole reply without failing the test.
  return reply(send("mcp_call", {{"project", project}, {"ticket", t}, {"decision", decision}}));
}

json McpDriver::log_lines(const std::string& key) {
  const std::string text = ok("mcp_log", {{"key", key}});
  json lines = json::array();
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Drops the first 9 characters of each line; a text ending in a newline gives no empty last
    // line, since start then equals the size.
    lines.push_back(text.substr(start + 9, end - start - 9));  // without the time of day
    start = end + 1;
  }
  return lines;
}

bool McpDriver::log_has(const std::string& key, const std::string& line) {
  for (const auto& l : log_lines(key)) {
    if (l == line) return true;
  }
  return false;
}

json McpDriver::server(const std::string& key, const json& project) {
  const json overview = ok("mcp_overview", {{"project", project}});
  for (const auto& s : overview["servers"]) {
    if (s["key"] == key) return s;
  }
  // Null when no server has `key`, which server_when treats as not ready.
  return nullptr;
}

json McpDriver::server_when(const std::string& key, const std::function<bool(const json&)>& ready,
                            const json& project) {
  json found;
  // found keeps the last look, so on timeout the latest state (possibly null) is reported and
  // returned.
  const bool reached = eventually(
      [&] {
        found = server(key, project);
        return !found.is_null() && ready(found);
      },
      seconds(60));
  EXPECT_TRUE(reached) << found.dump();
  return found;
}

std::string McpDriver::transcript() const {
  std::string text;
  for (const auto& message : seen_) text += message.dump() + "\n";
  return text;
}

void McpDriver::finish() {
  // A second call, for example the destructor's after an explicit finish, does nothing once the
  // reset has run.
  if (!driver_) return;
  // Closing its input sends the driver down its exit path; it then gets up to 30 s to end.
  driver_->close_input();
  driver_->wait_exit(seconds(30));
  driver_.reset();
}

}  // namespace vexlo::test
