#pragma once
// Runs build/vexlo-driver as a child process for tests that check the
// program from outside: JSON lines in, wire-format lines out.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vexlo::test {

class TempDir;

// The environment entries that give a driver its own XDG folders and home
// inside `dir` (scratch_home_env).
std::vector<std::string> xdg_env(const TempDir& dir);

// The environment of a child: the current one with the `env` entries
// ("NAME=value") in place of the inherited entries of the same names.
std::vector<std::string> child_env(const std::vector<std::string>& env);

// The driver that takes no data-folder lock (vexlo-driver-shared): for the
// tests of several processes changing one data folder.
inline std::string shared_data_driver() { return VEXLO_SHARED_DRIVER_PATH; }

class DriverProcess {
 public:
  // `env` entries "NAME=value" replace those of the current environment.
  // `runner` is a program with its arguments the driver is started under
  // (strace, to slow its system calls), found on PATH; none when empty.
  // `program` is the driver to run; the build's when empty.
  explicit DriverProcess(const std::vector<std::string>& env, const std::vector<std::string>& args = {},
                         const std::vector<std::string>& runner = {}, const std::string& program = {});
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  void send_line(const std::string& line);
  void send(const json& message) { send_line(message.dump()); }
  void close_input();
  // The next line of standard output, parsed; nullopt at the end or after `timeout`.
  std::optional<json> read_message(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The next line of standard output as it is.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads messages until the reply to `id` arrives (the ones before it are kept in `before`).
  std::optional<json> read_reply(std::int64_t id, std::vector<json>* before = nullptr,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends one call (ids from 1,000,000 up) and returns its reply; null when
  // none comes.
  json call(const std::string& cmd, const json& args = json::object());
  // The same, answering the reply's line exactly as the driver wrote it
  // (empty when none comes); the lines before it in `before`.
  std::string call_text(const std::string& cmd, const json& args = json::object(),
                        std::vector<std::string>* before = nullptr);
  // Waits for the process to end; its exit code, or -signal, or nullopt after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Signals the driver itself: under a runner, the runner's child (or the
  // runner, once it has become the driver, as setpriv does).
  void signal(int sig);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool under_runner_ = false;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::optional<int> exit_;
  std::int64_t next_id_ = 1'000'000;
};

}  // namespace vexlo::test
