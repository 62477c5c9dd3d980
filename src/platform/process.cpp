#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cerrno>
#include <thread>

namespace vexlo::platform {

const int trap_signal = SIGTRAP;

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

namespace {
// Written by the signal handler (one byte per signal), read by the thread
// that handles it. A handler rather than sigwait: threads that libraries
// start before main (JavaScriptCore's, for one) do not block the signals,
// so a blocked-signal scheme would let the default action end the process.
int signal_pipe[2] = {-1, -1};
// The termination signals this process was started with ignored, before
// handle_termination_signals caught any of them (empty until then).
sigset_t ignored_at_start{};
std::atomic<bool> termination_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// Set by end_on_termination_signals: a signal caught before it and not
// handled yet ends the process by its default action too.
std::atomic<bool> ending_by_default{false};

void on_termination_signal(int sig) {
  termination_signalled.store(true);
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// Posted by the SIGTRAP handler (sem_post may be called there) for the
// thread that ends the process after trap_exit_bound. That thread is made
// beforehand: the trapped thread may hold what making one needs (the
// loader's lock, seen at start-up), and what the orderly end needs.
sem_t trap_posted;

// A library's fatal error: going on would run past its end (g_error loops
// for ever after it), so this thread waits here while the handling thread
// ends the process.
void on_trap_signal(int sig) {
  ::sem_post(&trap_posted);
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
  for (;;) ::pause();
}

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

void handle_termination_signals(void (*on_signal)(int signal, void* context), void* context) {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0 || ::sem_init(&trap_posted, 0, 0) != 0) return;
  // A trap held by a mask this process was started with (and the threads
  // made below with it) would leave the trapped thread looping past its
  // fatal error for ever, unheard.
  sigset_t trap_only;
  sigemptyset(&trap_only);
  sigaddset(&trap_only, SIGTRAP);
  ::pthread_sigmask(SIG_UNBLOCK, &trap_only, nullptr);
  sigemptyset(&ignored_at_start);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) sigaddset(&ignored_at_start, sig);
  }
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // A hang-up ends the program too (its terminal or its session went away),
  // unless it was started to outlive one (nohup).
  struct sigaction hangup {};
  if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) ::sigaction(SIGHUP, &action, nullptr);
  std::thread([] {
    // No signal stops this thread: it is the end's bound.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (::sem_wait(&trap_posted) != 0) {
    }
    std::this_thread::sleep_for(trap_exit_bound);
    terminate_process(0);
  }).detach();
  struct sigaction trap {};
  trap.sa_handler = on_trap_signal;
  sigemptyset(&trap.sa_mask);
  ::sigaction(SIGTRAP, &trap, nullptr);
  std::thread([on_signal, context] {
    name_this_thread("vexlo-signals");
    for (;;) {
      unsigned char byte = 0;
      const auto n = ::read(signal_pipe[0], &byte, 1);
      if (n == 1 && byte != SIGTRAP && ending_by_default.load()) {
        if (::sigismember(&ignored_at_start, byte) != 1) ::kill(::getpid(), byte);
      } else if (n == 1) {
        on_signal(byte, context);
      } else if (n == 0 || (n < 0 && errno != EINTR)) {
        return;
      }
    }
  }).detach();
  unblock_termination_signals();
}

bool termination_requested() {
  if (termination_signalled.load()) return true;
  // Pending for the process and not caught yet: listed here only where the
  // calling thread blocks it.
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  return ::sigismember(&pending, SIGTERM) == 1 || ::sigismember(&pending, SIGINT) == 1 ||
         ::sigismember(&pending, SIGHUP) == 1;
}

void block_termination_signals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock_termination_signals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void end_on_termination_signals() {
  ending_by_default.store(true);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    if (::sigismember(&ignored_at_start, sig) == 1) {
      ::signal(sig, SIG_IGN);  // caught since, for the quit
    } else if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
      ::signal(sig, SIG_DFL);
    }
  }
  unblock_termination_signals();
}

TerminationSignalsLetIn::TerminationSignalsLetIn() {
  sigset_t blocked;
  if (::pthread_sigmask(SIG_SETMASK, nullptr, &blocked) != 0) return;
  were_blocked_ = ::sigismember(&blocked, SIGTERM) == 1;
  if (were_blocked_) unblock_termination_signals();
}

TerminationSignalsLetIn::~TerminationSignalsLetIn() {
  if (were_blocked_) block_termination_signals();
}

void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

namespace {

struct KeeperPipes {
  int ready;  // its write end: closed once the keeper holds nothing else
  int gone;   // its read end: at its end, this process is gone
};

// The keeper: holds nothing of this process but its memory, and lets go of
// that once this process is gone. Only system calls, on its own stack: it
// shares the memory (and the thread's storage) of a process that is ending.
__attribute__((no_sanitize("address", "undefined"))) int keep_memory(void* arg) {
  const auto* pipes = static_cast<const KeeperPipes*>(arg);
  const int gone = pipes->gone;
  sigset_t all;
  ::sigfillset(&all);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, nullptr, sizeof(unsigned long));
  // A fault of its own (its stack's guard page) leaves no core file behind
  // where the core limit holds: that core would be the whole of this
  // process's memory. (A core handler behind a pipe is given it whatever
  // the limit.)
  const rlimit64 no_core{0, 0};
  (void)::syscall(SYS_prlimit64, 0, static_cast<int>(RLIMIT_CORE), &no_core, nullptr);
  // A system that cannot close them all at once: it ends at once, holding
  // nothing for longer than this process.
  if (gone > 0 && ::syscall(SYS_close_range, 0U, static_cast<unsigned>(gone - 1), 0U) != 0) return 0;
  if (::syscall(SYS_close_range, static_cast<unsigned>(gone + 1), ~0U, 0U) != 0) return 0;
  // Nothing writes: the read ends when the last write end closes, with this
  // process (every signal is held, so none cuts it short).
  unsigned char byte = 0;
  (void)::syscall(SYS_read, gone, &byte, 1UL);
  return 0;
}

// How long the end waits for the keeper to let go of this process's files,
// and then, where it did not (stopped, never run), for it to die of a kill.
constexpr int keeper_wait_ms = 50;

// Until `fd` is ready or `ms` have passed, however often a signal handled
// here (a termination signal, which restarts no poll) cuts a wait short:
// true where it is ready. Only calls a process at its end may make.
bool wait_until_ready(pollfd& fd, int ms) {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return ::poll(&fd, 1, ms) == 1;
  const long long deadline = now.tv_sec * 1'000'000'000LL + now.tv_nsec + ms * 1'000'000LL;
  for (int left_ms = ms;;) {
    const int ready = ::poll(&fd, 1, left_ms);
    if (ready != -1 || errno != EINTR) return ready == 1;
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    const long long left = deadline - (now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    if (left <= 0) return false;
    left_ms = static_cast<int>((left + 999'999) / 1'000'000);
  }
}

// The keeper's stack, in memory of its own with a page below it that no one
// may touch: a deeper call (the dynamic linker binding a name, a library
// wrapping one) kills the keeper alone rather than writing over this
// process's memory. Null where it cannot be had.
char* keeper_stack_top() {
  constexpr std::size_t stack_bytes = 256 * 1024;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return nullptr;
  const auto guard = static_cast<std::size_t>(page);
  void* memory = ::mmap(nullptr, guard + stack_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (::mprotect(memory, guard, PROT_NONE) != 0) {
    ::munmap(memory, guard + stack_bytes);
    return nullptr;
  }
  return static_cast<char*>(memory) + guard + stack_bytes;
}

// Hands this process's memory to a keeper process, so that the system takes
// it down after the process has ended rather than before: on a busy machine
// that takes a process of much memory a while, and whoever waits for this
// process sees it gone without that wait. Nothing when the keeper cannot
// start; a keeper that has not let go of the rest within a moment is ended.
void hand_memory_to_a_keeper() {
  int ready[2];
  int gone[2];
  char* const stack = keeper_stack_top();
  if (stack == nullptr || ::pipe2(ready, O_CLOEXEC) != 0) return;
  if (::pipe2(gone, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  static KeeperPipes pipes;
  pipes = KeeperPipes{ready[1], gone[0]};
  const int keeper = ::clone(keep_memory, stack, CLONE_VM | SIGCHLD, &pipes);
  ::close(ready[1]);
  ::close(gone[0]);
  if (keeper < 0) {
    ::close(ready[0]);
    ::close(gone[1]);
    return;
  }
  // In a process group of its own: a stop of this process's group (a
  // shell's job control) would leave it stopped, holding this memory after
  // this process is gone, until something continued it. One stopped before
  // it left never let go of the files, and is killed below.
  ::setpgid(keeper, keeper);
  // Until it closed what it shared of this process's files (a lock, a
  // reaper's socket): they must close with this process. One that did not
  // (stopped, never run) is killed and waited for a moment on the same
  // pipe, whose write end it holds among those files until they close with
  // it: that needs nothing a system may refuse (a pidfd).
  pollfd closed{ready[0], POLLIN, 0};
  if (wait_until_ready(closed, keeper_wait_ms)) return;
  ::kill(keeper, SIGKILL);
  (void)wait_until_ready(closed, keeper_wait_ms);
}

// hand_memory_to_a_keeper once: two threads may end the process at once,
// and the second ends it only once the first's keeper let go of its files
// (or was ended), a moment at most.
void leave_memory_to_a_keeper() {
  enum : int { none, under_way, done };
  static std::atomic<int> state{none};
  int expected = none;
  if (!state.compare_exchange_strong(expected, under_way)) {
    for (int waited = 0; state.load() != done && waited < 3 * keeper_wait_ms; ++waited) {
      const timespec step{0, 1'000'000};
      ::nanosleep(&step, nullptr);
    }
    return;
  }
  hand_memory_to_a_keeper();
  state.store(done);
}

}  // namespace

void terminate_process(int code) {
  leave_memory_to_a_keeper();
  ::_exit(code);
}

bool write_error_without_waiting(std::string_view text) {
  // Room for one write of at most a pipe's atomic size takes it whole.
  pollfd out{STDERR_FILENO, POLLOUT, 0};
  if (text.size() > PIPE_BUF || ::poll(&out, 1, 0) != 1 || (out.revents & POLLOUT) == 0) return false;
  return ::write(STDERR_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return errno;
}

bool run_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
      },
      &body);
  pthread_attr_destroy(&attr);
  if (made != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace vexlo::platform
