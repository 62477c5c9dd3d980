#include "platform/process/reaper.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/u32_le.h"
#include "platform/process/process_tree.h"
#include "platform/process/reaper_protocol.h"

namespace vexlo::platform {
namespace {

// Between two kill rounds, unless a child's end comes first.
constexpr long kill_round_pause_ns = 10'000'000;
// The exit code of a reaper that killed its tree unasked (a signal sent to
// it, a wait that failed), neither on the program's request nor at the
// tree's own end: the program takes it for a reaper that ended early.
constexpr int killed_unasked_exit = 2;
// Processes of the child's session watched at once; when one ends, the
// session is read again.
constexpr std::size_t max_watched_members = 64;
// How often the session is read again besides: a process can also leave it
// alive (setsid), which wakes nothing.
constexpr int member_rescan_ms = 500;

int open_pidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void report(const ReaperRecord& record) {
  const std::string bytes = encode_reaper_record(record);
  // Fails only once the program is gone, which the control socket tells.
  (void)!::write(reaper_status_fd, bytes.data(), bytes.size());
}

bool read_exactly(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The launch request, or the errno value to report: ECANCELED when the
// program let go of the socket first, EPROTO for anything malformed.
std::expected<ReaperRequest, int> read_request() {
  char length_bytes[4];
  if (!read_exactly(reaper_control_fd, length_bytes, sizeof length_bytes)) return std::unexpected(ECANCELED);
  std::string_view length_text(length_bytes, sizeof length_bytes);
  std::uint32_t length = 0;
  get_u32(length_text, length);
  if (length > reaper_request_max_bytes) return std::unexpected(EPROTO);
  std::string body(length, '\0');
  if (!read_exactly(reaper_control_fd, body.data(), body.size())) return std::unexpected(ECANCELED);
  auto request = decode_reaper_request(body);
  if (!request) return std::unexpected(EPROTO);
  return std::move(*request);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts the child in a session of its own with every signal at its default
// action and none blocked; its process id, or the errno value of a failed
// start (the program missing, say). The child's id is reported as soon as
// it is forked: should the child end the reaper before its start is
// reported, the program still knows it.
std::expected<int, int> start_child(ReaperRequest& request) {
  std::vector<char*> argv = pointers(request.argv);
  std::vector<char*> envp = pointers(request.env);
  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) return std::unexpected(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(failure[0]);
    ::close(failure[1]);
    return std::unexpected(error);
  }
  if (pid == 0) {
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (request.search_path) {
      ::execvpe(argv[0], argv.data(), envp.data());
    } else {
      ::execve(argv[0], argv.data(), envp.data());
    }
    const int error = errno;
    (void)!::write(failure[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(failure[1]);
  report({ReaperRecord::forked, static_cast<int>(pid), 0});
  int error = 0;
  const bool failed = read_exactly(failure[0], reinterpret_cast<char*>(&error), sizeof error);
  ::close(failure[0]);
  if (failed) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
  }
  return static_cast<int>(pid);
}

struct Tree {
  int child = -1;
  bool child_reaped = false;
  bool child_exited_zero = false;
  sigset_t handled;  // SIGCHLD and the ending signals
  int signals = -1;  // signalfd of `handled`
  // This process's list of its children in /proc, opened before the tree
  // starts: read again from its start, it names them without a descriptor
  // more, whatever limits the tree sets on the reaper.
  int children = -1;
};

// Reaps every child that has ended, reporting the child's own end; answers
// whether any child is left.
bool reap(Tree& tree) {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      if (pid == tree.child) {
        tree.child_reaped = true;
        tree.child_exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (WIFEXITED(status)) {
          report({ReaperRecord::exited, WEXITSTATUS(status), 0});
        } else {
          report({ReaperRecord::exited, 0, WTERMSIG(status)});
        }
      }
      continue;
    }
    if (pid == 0) return true;
    if (errno == EINTR) continue;
    return false;  // ECHILD
  }
}

// Empties the signalfd; answers whether an ending signal was among them.
bool read_signals(int fd) {
  bool ending = false;
  signalfd_siginfo info;
  while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo != SIGCHLD) ending = true;
  }
  return ending;
}

// SIGKILL to every child of the reaper, by its process id (which cannot
// pass to another process before the reaper reaps it), from the list opened
// at the start: this needs no descriptor and no memory more, so it goes on
// where the tree took them away with limits.
void kill_children(const Tree& tree) {
  if (tree.children < 0) return;
  char buffer[4096];
  int pid = 0;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(tree.children, buffer, sizeof buffer, at);
    if (n <= 0) break;
    at += n;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
        continue;
      }
      if (pid > 0) ::kill(pid, SIGKILL);
      pid = 0;
    }
  }
  if (pid > 0) ::kill(pid, SIGKILL);
}

// Waits between two kill rounds, or until a signal comes first (a child's
// end): without a descriptor, so it waits all the same where none can be had.
void pause_round(Tree& tree) {
  const timespec pause{0, kill_round_pause_ns};
  ::sigtimedwait(&tree.handled, nullptr, &pause);
  read_signals(tree.signals);
}

// SIGKILL to every live process that descends from the reaper, in rounds
// (a process forked during a round is reparented here once its parent dies);
// once a round finds none alive, the ended children are reaped, and rounds
// follow until no child is left. Nothing is reaped while a process of the
// tree lives: each ended one keeps its process id taken, so a limit on
// processes leaves what is left no room to fork anew. Where /proc cannot be
// read (no descriptor or memory for it), the reaper's own children are
// killed round after round (the children of each killed one come here), and
// reaped as they end.
void kill_tree(Tree& tree) {
  const int self = static_cast<int>(::getpid());
  for (;;) {
    // The child's id cannot pass to another process before it is reaped.
    if (!tree.child_reaped) ::kill(tree.child, SIGKILL);
    std::size_t alive = 0;
    try {
      alive = kill_descendants(self);
    } catch (const std::bad_alloc&) {
      // No memory to list /proc with (a limit the tree set): the children
      // are killed without it.
    }
    kill_children(tree);
    if (alive == 0 && !reap(tree)) return;
    pause_round(tree);
  }
}

// Pidfds of the live processes of the child's session (all in the tree);
// nullopt when it has none left.
std::optional<std::vector<int>> watch_session(const Tree& tree) {
  std::vector<int> watched;
  bool any = false;
  for (const auto& entry : descendants_of(list_processes(), static_cast<int>(::getpid()))) {
    if (!entry.alive || entry.session != tree.child) continue;
    any = true;
    if (watched.size() == max_watched_members) break;
    const int pidfd = open_pidfd(entry.pid);
    if (pidfd < 0) continue;
    const auto again = read_process(entry.pid);
    if (again && again->alive && again->session == tree.child) {
      watched.push_back(pidfd);
    } else {
      ::close(pidfd);
    }
  }
  if (!any) return std::nullopt;
  return watched;
}

void close_all(std::vector<int>& fds) {
  for (const int fd : fds) ::close(fd);
  fds.clear();
}

// Lets go of the child's standard streams: the tree alone holds them now, so
// their readers see the end once the tree has let go of them too.
void drop_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::open("/dev/null", O_RDWR) < 0) break;
  }
}

}  // namespace

int run_reaper() {
  ::fcntl(reaper_control_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(reaper_status_fd, F_SETFD, FD_CLOEXEC);
  // A program that is gone must not end the reaper through its pipe.
  ::signal(SIGPIPE, SIG_IGN);
  // No process of the tree (this user's, as the reaper is) can trace the
  // reaper or take its descriptors (through /proc or pidfd_getfd): its
  // reports and its control socket stay its own.
  ::prctl(PR_SET_DUMPABLE, 0);
  // Every orphan of the tree comes here, whatever session it is in.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    report({ReaperRecord::failed, errno, 0});
    return 1;
  }
  Tree tree;
  sigemptyset(&tree.handled);
  for (const int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&tree.handled, sig);
  // Every other signal stays blocked: a process of the tree that signals its
  // parent (the reaper, once its own parent is gone) neither ends nor stops
  // the reaper. Only SIGKILL and SIGSTOP cannot be held: should the tree
  // send them, the program ends the tree itself.
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, nullptr);
  tree.signals = ::signalfd(-1, &tree.handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (tree.signals < 0) {
    report({ReaperRecord::failed, errno, 0});
    return 1;
  }
  const std::string children = "/proc/self/task/" + std::to_string(::getpid()) + "/children";
  tree.children = ::open(children.c_str(), O_RDONLY | O_CLOEXEC);
  auto request = read_request();
  if (!request) {
    report({ReaperRecord::failed, request.error(), 0});
    return 1;
  }
  auto child = start_child(*request);
  if (!child) {
    report({ReaperRecord::failed, child.error(), 0});
    return 0;
  }
  tree.child = *child;
  drop_standard_streams();
  report({ReaperRecord::started, tree.child, 0});

  // Until asked to kill (anything on the control socket, its end included),
  // an ending signal, or the tree's own end. A wait that fails (the tree
  // took the reaper's descriptors away with a limit, say) kills at once.
  std::vector<int> watched;
  int rescan_ms = -1;
  int exit_code = 0;
  for (;;) {
    std::vector<pollfd> fds = {{reaper_control_fd, POLLIN, 0}, {tree.signals, POLLIN, 0}};
    for (const int fd : watched) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), rescan_ms) < 0 && errno != EINTR) {
      exit_code = killed_unasked_exit;
      break;
    }
    if (fds[0].revents != 0) break;
    if (read_signals(tree.signals)) {
      exit_code = killed_unasked_exit;
      break;
    }
    const bool children_left = reap(tree);
    if (!tree.child_reaped) continue;
    if (!children_left) return 0;
    if (!request->end_with_session) continue;
    // The child has ended. A failure or a signal is its end, and the tree's;
    // after an exit with code 0 (a launcher that handed over), the rest of
    // the tree goes once nothing of its session is alive.
    if (!tree.child_exited_zero) break;
    close_all(watched);
    auto members = watch_session(tree);
    if (!members) break;
    watched = std::move(*members);
    rescan_ms = member_rescan_ms;
  }
  close_all(watched);
  kill_tree(tree);
  return exit_code;
}

}  // namespace vexlo::platform
