#include "platform/process/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>

#include "platform/desktop_entry.h"
#include "platform/process/orphans.h"
#include "platform/process/process_groups.h"
#include "platform/process/process_tree.h"
#include "platform/process/reaper_protocol.h"
#include "platform/slow_peers.h"

extern char** environ;

namespace vexlo::platform {
namespace {

// How long a start waits for the reaper to report the child's start (a
// starved machine may take that long to start a program: see slow_peers.h).
constexpr auto start_report_limit = std::chrono::seconds(10);

// The two new descriptors of a pipe or socket pair, placed above the
// reaper's own.
std::expected<std::pair<Pipe, Pipe>, int> placed_pair(const int (&fds)[2]) {
  auto first = above_reaper_fds(fds[0]);
  if (!first) {
    ::close(fds[1]);
    return std::unexpected(first.error());
  }
  Pipe one(*first);
  auto second = above_reaper_fds(fds[1]);
  if (!second) return std::unexpected(second.error());
  return std::pair{std::move(one), Pipe(*second)};
}

// A close-on-exec pipe: {read end, write end}.
std::expected<std::pair<Pipe, Pipe>, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return placed_pair(fds);
}

// A close-on-exec stream socket pair.
std::expected<std::pair<Pipe, Pipe>, int> make_socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::unexpected(errno);
  return placed_pair(fds);
}

// The program's environment with `overrides` set over it; with `exact`,
// the overrides alone, in their order.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides,
                                           bool exact) {
  if (exact) {
    std::vector<std::string> out;
    out.reserve(overrides.size());
    for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
    return out;
  }
  std::map<std::string, std::string> values;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    values.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  for (const auto& [name, value] : overrides) values[name] = value;
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& [name, value] : values) out.push_back(name + "=" + value);
  return out;
}

// posix_spawn's file actions and attributes, destroyed with the object.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int error = 0;

  // Neither can fail in glibc.
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Keeps the first failure.
  void check(int rc) {
    if (error == 0) error = rc;
  }
};

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, SpawnError> ChildProcess::spawn(const ChildOptions& options,
                                                                             ProcessGroups& groups) {
  if (options.argv.empty() || options.argv.front().empty()) return std::unexpected(SpawnError{ENOENT, {}});
  auto self = current_program_path();
  if (!self) return std::unexpected(SpawnError{ENOENT, {}});
  const std::filesystem::path reaper = self->parent_path() / reaper_program;
  // The reaper's own failure to run is told apart from the child's: its
  // "No such file or directory" would otherwise read as the child's program
  // missing.
  if (::access(reaper.c_str(), X_OK) != 0) return std::unexpected(SpawnError{errno, reaper});
  auto started = start(options, groups, reaper.string());
  if (!started) return std::unexpected(SpawnError{started.error(), {}});
  return std::move(*started);
}

std::expected<std::unique_ptr<ChildProcess>, int> ChildProcess::start(const ChildOptions& options,
                                                                      ProcessGroups& groups, std::string reaper) {
  std::pair<Pipe, Pipe> in;
  if (options.stdin_pipe) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    in = std::move(*p);
  }
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto status = make_pipe();
  if (!status) return std::unexpected(status.error());
  auto control = make_socket_pair();
  if (!control) return std::unexpected(control.error());

  // Descriptors: the pipe ends (all above the reaper's) become 0 to 2 and the
  // reaper's two, and dup2 clears their close-on-exec flag; everything else
  // of this program stays behind, close-on-exec or not.
  SpawnSetup setup;
  // The working folder first: an open folder's descriptor may be one of 0 to
  // 4, and it goes with the rest after the dup2s. The child starts where the
  // reaper does.
  if (options.cwd_fd >= 0) {
    setup.check(posix_spawn_file_actions_addfchdir_np(&setup.actions, options.cwd_fd));
  } else if (!options.cwd.empty()) {
    setup.check(posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str()));
  }
  if (options.stdin_pipe) {
    setup.check(posix_spawn_file_actions_adddup2(&setup.actions, in.first.fd(), 0));
  } else {
    setup.check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0));
  }
  setup.check(posix_spawn_file_actions_adddup2(&setup.actions, out->second.fd(), 1));
  setup.check(posix_spawn_file_actions_adddup2(&setup.actions, err->second.fd(), 2));
  setup.check(posix_spawn_file_actions_adddup2(&setup.actions, control->second.fd(), reaper_control_fd));
  setup.check(posix_spawn_file_actions_adddup2(&setup.actions, status->second.fd(), reaper_status_fd));
  setup.check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, reaper_first_free_fd));

  // A session of its own, and with it a group of its own and no controlling
  // terminal; every signal at its default action (this program ignores
  // SIGPIPE, and ignored signals would pass through exec) and none blocked
  // (the signal-handling thread's mask is inherited otherwise). The reaper
  // gives its child the same start.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  setup.check(
      posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  setup.check(posix_spawnattr_setsigmask(&setup.attr, &none));
  setup.check(posix_spawnattr_setsigdefault(&setup.attr, &all));
  if (setup.error != 0) return std::unexpected(setup.error);

  // The reaper runs in this program's environment (its PATH finds the
  // child's program); the child gets exactly its own.
  char* argv[] = {reaper.data(), nullptr};
  ReaperRequest request;
  request.argv = options.argv;
  request.env = child_environment(options.env, options.exact_env);
  request.search_path = !options.exact_program;
  request.end_with_session = options.end_with_session;

  const int control_fd = control->first.fd();
  auto started = groups.start([&]() -> std::expected<ProcessGroups::Reaper, int> {
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv, environ);
    if (rc != 0) return std::unexpected(rc);
    // The reaper stays unreaped until its object ends, so the pidfd is its.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
      const int error = errno;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(error);
    }
    return ProcessGroups::Reaper{static_cast<int>(pid), pidfd, control_fd, start_ticks_of(static_cast<int>(pid))};
  });
  if (!started) return std::unexpected(started.error());
  // From here the object owns the reaper: its end kills the tree and reaps it.
  std::unique_ptr<ChildProcess> child(
      new ChildProcess(*started, std::move(control->first), std::move(status->first), groups));
  child->between_reaper_looks_ = options.between_reaper_looks;
  // The reaper's ends close here (control->second, status->second), and the
  // child's (in.first, out->second, err->second) once it has them.
  control->second.close();
  status->second.close();
  in.first.close();
  out->second.close();
  err->second.close();

  const std::string bytes = encode_reaper_request(request);
  if (::send(control_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    return std::unexpected(ECANCELED);
  }
  // The first report says whether the child started. The child may stop its
  // reaper before that report goes out: the reaper is let go on now and then.
  const auto deadline = std::chrono::steady_clock::now() + for_slow_peers(start_report_limit);
  while (!child->status_ended_ && child->pid_ < 0 && child->start_error_ == 0) {
    if (child->take_reports(static_cast<int>(kill_again_after.count()))) continue;
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(ETIMEDOUT);
    child->resume_reaper();
  }
  // A reaper that ended after forking the child (which may have ended it)
  // leaves a child that started, and a tree this program ends.
  if (child->pid_ < 0 && child->start_error_ == 0 && child->status_ended_) child->pid_ = child->forked_pid_;
  if (child->pid_ < 0) return std::unexpected(child->start_error_ != 0 ? child->start_error_ : ECANCELED);
  child->stdin_ = std::move(in.second);
  child->stdout_ = std::move(out->first);
  child->stderr_ = std::move(err->first);
  return child;
}

ChildProcess::ChildProcess(const ProcessGroups::Reaper& reaper, Pipe control, Pipe status, ProcessGroups& groups)
    : reaper_pid_(reaper.pid),
      reaper_pidfd_(reaper.pidfd),
      reaper_start_ticks_(reaper.start_ticks),
      control_(std::move(control)),
      status_(std::move(status)),
      groups_(&groups) {}

ChildProcess::~ChildProcess() {
  groups_->remove(reaper_pid_);
  end_tree();
  int status = 0;
  while (::waitpid(reaper_pid_, &status, 0) < 0 && errno == EINTR) {
  }
  forget_reaper(reaper_pid_);
  ::close(reaper_pidfd_);
}

bool ChildProcess::take_reports(int timeout_ms) {
  if (status_ended_) return false;
  // The reaper's end also ends its reports once the pipe is empty: a process
  // that took a copy of the pipe from the reaper keeps its end of file away.
  pollfd p[2] = {{status_.fd(), POLLIN, 0}, {reaper_pidfd_, POLLIN, 0}};
  while (::poll(p, 2, timeout_ms) < 0 && errno == EINTR) {
  }
  if (p[0].revents == 0) {
    if (p[1].revents == 0) return false;
    status_ended_ = true;
    return true;
  }
  char buffer[256];
  const ssize_t n = ::read(status_.fd(), buffer, sizeof buffer);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;
    status_ended_ = true;
    return true;
  }
  if (n == 0) {
    status_ended_ = true;
    return true;
  }
  status_bytes_.append(buffer, static_cast<std::size_t>(n));
  for (const auto& record : take_reaper_records(status_bytes_)) {
    switch (record.kind) {
      case ReaperRecord::forked:
        forked_pid_ = record.a;
        break;
      case ReaperRecord::started:
        pid_ = record.a;
        break;
      case ReaperRecord::failed:
        start_error_ = record.a;
        break;
      case ReaperRecord::exited:
        exit_ = ExitStatus{record.a, record.b};
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  while (!exit_ && take_reports(0)) {
  }
  const bool lost = reaper_lost();
  if (exit_) {
    ExitStatus status = *exit_;
    status.reaper_ended = lost;
    return status;
  }
  if (!status_ended_ && !lost) return std::nullopt;
  if (between_reaper_looks_) between_reaper_looks_();
  // The reaper ended without telling the child's end: its own end stands
  // for it (seen without reaping it).
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (::waitid(P_PID, static_cast<id_t>(reaper_pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0 || info.si_pid == 0) {
    // Held by a tracer: ended all the same, how it ended is not known yet.
    if (lost) return ExitStatus{0, 0, true};
    return std::nullopt;
  }
  // Its end is seen now, maybe only since `lost` was asked: asked again, so
  // that its end is told as its own and its orphans are ended.
  if (info.si_code == CLD_EXITED) return ExitStatus{info.si_status, 0, reaper_lost()};
  return ExitStatus{0, info.si_status, reaper_lost()};
}

bool ChildProcess::reaper_lost() const {
  if (orphans_ended_) return true;
  if (!ProcessGroups::has_ended(reaper_pidfd_) || !ProcessGroups::ended_early(reaper_pid_)) return false;
  end_orphans(reaper_start_ticks_);
  orphans_ended_ = true;
  return true;
}

void ChildProcess::wait_for_reaper(int timeout_ms) const {
  pollfd p{reaper_pidfd_, POLLIN, 0};
  while (::poll(&p, 1, 0) < 0 && errno == EINTR) {
  }
  if (p.revents == 0) {
    ::poll(&p, 1, timeout_ms);
    return;
  }
  // It has exited, yet its end cannot be seen: a tracer holds it until the
  // tracer lets go, which nothing here can wait for but time.
  const auto pause = std::chrono::milliseconds(kill_again_after);
  std::this_thread::sleep_for(timeout_ms < 0 ? pause : std::min(pause, std::chrono::milliseconds(timeout_ms)));
}

std::optional<ExitStatus> ChildProcess::wait() {
  for (;;) {
    if (auto status = try_wait()) return status;
    if (status_ended_) {
      wait_for_reaper(-1);
    } else {
      take_reports(-1);
    }
  }
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (auto status = try_wait()) return status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return try_wait();
    if (status_ended_) {
      wait_for_reaper(static_cast<int>(left.count()));
    } else {
      take_reports(static_cast<int>(left.count()));
    }
    if (auto status = try_wait()) return status;
  }
}

void ChildProcess::resume_reaper() const { ProcessGroups::resume(reaper_pidfd_); }

void ChildProcess::kill_tree() {
  ProcessGroups::request_kill({reaper_pid_, reaper_pidfd_, control_.fd()});
  const auto now = std::chrono::steady_clock::now();
  if (!kill_asked_at_) {
    kill_asked_at_ = now;
  } else if (now - *kill_asked_at_ >= kill_again_after && tree_alive()) {
    // The reaper stays unreaped until this object ends: its id is its own.
    kill_descendants(reaper_pid_);
  }
}

std::optional<ExitStatus> ChildProcess::end_tree() {
  const auto deadline = std::chrono::steady_clock::now() + exit_kill_limit;
  pollfd gone{reaper_pidfd_, POLLIN, 0};
  for (;;) {
    kill_tree();
    while (::poll(&gone, 1, static_cast<int>(kill_again_after.count())) < 0 && errno == EINTR) {
    }
    if (gone.revents != 0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::syscall(SYS_pidfd_send_signal, reaper_pidfd_, SIGKILL, nullptr, 0);
      while (::poll(&gone, 1, -1) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  return wait();
}

bool ChildProcess::tree_alive() const {
  pollfd p{reaper_pidfd_, POLLIN, 0};
  if (::poll(&p, 1, 0) == 0) return true;
  reaper_lost();
  return false;
}

std::expected<TreeEnd, int> ChildProcess::tree_end() const {
  const int fd = ::fcntl(reaper_pidfd_, F_DUPFD_CLOEXEC, reaper_first_free_fd);
  if (fd < 0) return std::unexpected(errno);
  return TreeEnd(fd);
}

}  // namespace vexlo::platform
