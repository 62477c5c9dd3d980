/*
 * Starts the driver with posix_spawnp, optionally under a runner, joined to it by two pipes. The
 * test writes JSON lines to the driver's standard input and reads its standard output line by
 * line, and buffer_ keeps bytes read past a line end for the next read. Calls carry ids counted up
 * from next_id_, and read_reply or call_text skip other lines until the reply with that id.
 * wait_exit records the exit status, so the destructor kills and reaps the process only when no
 * exit has been seen.
 */
#include "support/driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/test_env.h"

extern char** environ;

namespace vexlo::test {

std::vector<std::string> xdg_env(const TempDir& dir) { return scratch_home_env(dir.path()); }

std::vector<std::string> child_env(const std::vector<std::string>& env) {
  // A lookup takes the first entry of a name: the inherited entries the test
  // names are left out, so the test's own value is the only one.
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::set<std::string_view> named;
  // The views point into `env`, which outlives the set within this function.
  for (const auto& e : env) named.insert(name_of(e));
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!named.contains(name_of(*e))) entries.emplace_back(*e);
  }
  // The test's own entries go last.
  entries.insert(entries.end(), env.begin(), env.end());
  return entries;
}

DriverProcess::DriverProcess(const std::vector<std::string>& env, const std::vector<std::string>& args,
                             const std::vector<std::string>& runner, const std::string& program) {
  int in_pipe[2], out_pipe[2];
  // With O_CLOEXEC the child inherits only the dup2'd ends as its descriptors 0 and 1. Otherwise
  // it would hold its own input's write end and never see end of input after close_input.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

  std::vector<std::string> env_strings = child_env(env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The command line is the runner's words, then the program, then the args. For example, runner
  // {"strace", "-f"} starts "strace -f <driver> args...".
  under_runner_ = !runner.empty();
  std::vector<std::string> argv_strings = runner;
  argv_strings.push_back(program.empty() ? std::string(VEXLO_DRIVER_PATH) : program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // posix_spawnp looks up the first word on PATH, which is the runner when one is given.
  if (posix_spawnp(&pid_, argv_strings.front().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("spawn vexlo-driver");
  }
  // The parent closes the child's pipe ends; keeping the write end of the output pipe would stop
  // read_line from ever seeing end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
}

DriverProcess::~DriverProcess() {
  // Closing input first lets the driver see end of input. A process not yet seen to exit is then
  // killed and reaped, so none is left behind.
  close_input();
  if (!exit_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

void DriverProcess::send_line(const std::string& line) {
  std::string data = line + "\n";
  std::size_t done = 0;
  // write may take only part of the data, so the loop continues from where it stopped.
  while (done < data.size()) {
    const ssize_t n = ::write(in_fd_, data.data() + done, data.size() - done);
    if (n <= 0) throw std::runtime_error("write to vexlo-driver");
    done += static_cast<std::size_t>(n);
  }
}

void DriverProcess::close_input() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
}

std::optional<json> DriverProcess::read_message(std::chrono::milliseconds timeout) {
  auto line = read_line(timeout);
  if (!line) return std::nullopt;
  return json::parse(*line);
}

std::optional<std::string> DriverProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A complete buffered line is answered before polling again, because one read can bring
    // several lines or only part of one.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    // A poll timeout or interruption loops back to recheck the deadline, which then ends the wait.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    // At end of file or on a read error the reply is nullopt, and any partial line stays in the
    // buffer.
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<json> DriverProcess::read_reply(std::int64_t id, std::vector<json>* before,
                                              std::chrono::milliseconds timeout) {
  for (;;) {
    auto m = read_message(timeout);
    if (!m) return std::nullopt;
    // Replies are matched on both kind and id, so messages sent before the reply are only
    // collected.
    if ((*m)["kind"] == "reply" && (*m)["id"] == id) return m;
    if (before != nullptr) before->push_back(*m);
  }
}

json DriverProcess::call(const std::string& cmd, const json& args) {
  const std::int64_t id = next_id_++;
  send(json{{"id", id}, {"cmd", cmd}, {"args", args}});
  auto reply = read_reply(id);
  // A reply that times out or never arrives becomes a null json.
  return reply ? *reply : json(nullptr);
}

std::string DriverProcess::call_text(const std::string& cmd, const json& args, std::vector<std::string>* before) {
  const std::int64_t id = next_id_++;
  send(json{{"id", id}, {"cmd", cmd}, {"args", args}});
  while (auto line = read_line()) {
    const json m = json::parse(*line);
    // The raw line is returned, so a test can check the exact bytes of the reply.
    if (m["kind"] == "reply" && m["id"] == id) return *line;
    if (before != nullptr) before->push_back(*line);
  }
  return "";
}

std::optional<int> DriverProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_) return exit_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A driver killed by SIGKILL, for example, gives -9.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return exit_;
    }
    // Polls every 20 ms until the deadline passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

void DriverProcess::signal(int sig) {
  // A runner that became the driver (setpriv) is the driver itself.
  std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
  std::string name;
  // Without a runner, or once the runner's command name reads vexlo-driver, pid_ is the driver
  // itself.
  if (!under_runner_ || (comm >> name && name == "vexlo-driver")) {
    ::kill(pid_, sig);
    return;
  }
  // The runner (strace) starts the driver as its one child, and a signal to
  // the runner would leave the driver running.
  const std::string children = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream list(children);
    pid_t child = 0;
    // The list stays empty until the runner has started the driver, so the read is retried every 5
    // ms for up to 10 seconds.
    if (list >> child && child > 0) {
      ::kill(child, sig);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("the runner started no driver");
}

}  // namespace vexlo::test
