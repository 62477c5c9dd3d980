#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

#include "platform/process_groups.h"

extern char** environ;

namespace vexlo::platform {
namespace {

// Descriptors 0 to 2 of the child are set from these, so a pipe end must
// never be one of them (as it could be when this program closed its own).
std::expected<int, int> above_stdio(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  ::close(fd);
  if (moved < 0) return std::unexpected(error);
  return moved;
}

// A close-on-exec pipe: {read end, write end}.
std::expected<std::pair<Pipe, Pipe>, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  auto reader = above_stdio(fds[0]);
  if (!reader) {
    ::close(fds[1]);
    return std::unexpected(reader.error());
  }
  Pipe read_end(*reader);
  auto writer = above_stdio(fds[1]);
  if (!writer) return std::unexpected(writer.error());
  return std::pair{std::move(read_end), Pipe(*writer)};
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

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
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

std::expected<ReadCancel, int> ReadCancel::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(errno);
  auto placed = above_stdio(fd);
  if (!placed) return std::unexpected(placed.error());
  return ReadCancel(*placed);
}

ReadCancel::~ReadCancel() {
  if (fd_ >= 0) ::close(fd_);
}

void ReadCancel::raise() const {
  // Never read back: the descriptor stays readable for every waiter.
  const std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

Pipe::~Pipe() { close(); }

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<std::size_t, int> Pipe::read(std::span<char> buffer) {
  if (fd_ < 0) return std::unexpected(EBADF);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<std::size_t, int> Pipe::read(std::span<char> buffer, const ReadCancel& cancel) {
  if (fd_ < 0) return std::unexpected(EBADF);
  for (;;) {
    pollfd fds[2] = {{cancel.fd(), POLLIN, 0}, {fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (fds[0].revents != 0) return std::unexpected(ECANCELED);
    if (fds[1].revents != 0) return read(buffer);
  }
}

std::expected<void, int> Pipe::write_all(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, int> Pipe::write_until(std::string_view bytes,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  const ReadCancel& cancel) {
  if (fd_ < 0) return std::unexpected(EBADF);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return std::unexpected(errno);
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return std::unexpected(errno);
    // The pipe is full: wait for room, the deadline or the cancel.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return done;
    constexpr auto longest = std::chrono::milliseconds(std::numeric_limits<int>::max());
    const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(left), longest);
    pollfd fds[2] = {{cancel.fd(), POLLIN, 0}, {fd_, POLLOUT, 0}};
    if (::poll(fds, 2, static_cast<int>(wait.count())) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (fds[0].revents != 0) return done;
    // Room, or an error that the next write reports.
  }
  return done;
}

void Pipe::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<std::unique_ptr<ChildProcess>, int> ChildProcess::spawn(const ChildOptions& options,
                                                                      ProcessGroups& groups) {
  if (options.argv.empty() || options.argv.front().empty()) return std::unexpected(ENOENT);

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

  // Descriptors: the pipe ends (all above 2) become 0 to 2, and dup2 clears
  // their close-on-exec flag; everything else of this program stays behind,
  // close-on-exec or not.
  SpawnSetup setup;
  // The working folder first: an open folder's descriptor may be one of 0 to
  // 2, and it goes with the rest after the dup2s.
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
  setup.check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3));

  // A session of its own, and with it a group of its own and no controlling
  // terminal (a command that opens /dev/tty fails instead of stopping in the
  // background); every signal at its default action (this program ignores
  // SIGPIPE, and ignored signals would pass through exec) and none blocked
  // (the signal-handling thread's mask is inherited otherwise).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  setup.check(
      posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  setup.check(posix_spawnattr_setsigmask(&setup.attr, &none));
  setup.check(posix_spawnattr_setsigdefault(&setup.attr, &all));
  if (setup.error != 0) return std::unexpected(setup.error);

  std::vector<std::string> argv_texts = options.argv;
  std::vector<std::string> env_texts = child_environment(options.env, options.exact_env);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  auto pid = groups.start([&]() -> std::expected<int, int> {
    pid_t child = -1;
    const int rc = options.exact_program
                       ? ::posix_spawn(&child, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data())
                       : ::posix_spawnp(&child, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return std::unexpected(rc);
    return static_cast<int>(child);
  });
  if (!pid) return std::unexpected(pid.error());

  std::unique_ptr<ChildProcess> child(new ChildProcess(*pid, groups));
  child->stdin_ = std::move(in.second);
  child->stdout_ = std::move(out->first);
  child->stderr_ = std::move(err->first);
  // The child's ends close here (in.first, out->second, err->second).
  return child;
}

ChildProcess::~ChildProcess() {
  kill_group();
  groups_->remove(pid_);
  if (pidfd_ >= 0) ::close(pidfd_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<ExitStatus> ChildProcess::wait_impl(bool block) {
  for (;;) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (info.si_pid == 0) return std::nullopt;  // still running
    if (info.si_code == CLD_EXITED) return ExitStatus{info.si_status, 0};
    return ExitStatus{0, info.si_status};  // CLD_KILLED or CLD_DUMPED
  }
}

std::optional<ExitStatus> ChildProcess::try_wait() { return wait_impl(false); }

std::optional<ExitStatus> ChildProcess::wait() { return wait_impl(true); }

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (auto status = wait_impl(false)) return status;
  if (pidfd_ < 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) {
    // Readable once the child has ended.
    pollfd p{pidfd_, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {
    }
  } else {
    std::this_thread::sleep_for(timeout);
  }
  return wait_impl(false);
}

void ChildProcess::kill_group() { ProcessGroups::kill_group(pid_); }

bool ChildProcess::session_alive() const { return ProcessGroups::session_alive(pid_); }

}  // namespace vexlo::platform
