#include "platform/process.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace vexlo::platform {
namespace {

// A library's fatal error raises SIGTRAP in the thread it stops (GLib's
// g_error), which never goes on after it. Started with SIGTRAP blocked (a
// mask its parent left it), the program still hears the trap and ends in
// order, on every thread it makes, where the trap stayed pending and the
// trapped thread looped for ever.
TEST(TerminationSignals, ATrapIsHeardThoughTheProgramWasStartedWithItBlocked) {
  for (const bool on_a_later_thread : {false, true}) {
    SCOPED_TRACE(on_a_later_thread ? "on a thread made later" : "on the thread that set up the handling");
    const pid_t child = ::fork();
    if (child == 0) {
      sigset_t trap;
      sigemptyset(&trap);
      sigaddset(&trap, SIGTRAP);
      ::sigprocmask(SIG_BLOCK, &trap, nullptr);
      handle_termination_signals(
          [](int signal, void*) {
            if (signal == trap_signal) ::_exit(5);
          },
          nullptr);
      const auto fatal_error = [] {
        ::raise(SIGTRAP);
        ::_exit(9);  // the trap is held: g_error would loop here for ever
      };
      if (!on_a_later_thread) fatal_error();
      std::thread(fatal_error).detach();
      for (;;) ::pause();
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << "exit status " << status;
  }
}

// One holding the first signal's handling (an end in order that waits).
std::atomic<bool> first_held{false};
std::atomic<bool> first_let_go{false};

// A signal caught just before the program fails, and handled only after,
// ends it by the signal, as one sent after does: handled as a quit, it
// would end a failed start with 0, as if it had run.
TEST(TerminationSignals, OneCaughtBeforeAFailureAndHandledAfterEndsByTheSignal) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    handle_termination_signals(
        [](int signal, void*) {
          if (signal != SIGINT) ::_exit(0);  // the quit
          first_held.store(true);
          while (!first_let_go.load()) std::this_thread::yield();
        },
        nullptr);
    ::kill(::getpid(), SIGINT);
    while (!first_held.load()) std::this_thread::yield();
    ::kill(::getpid(), SIGTERM);  // caught: waits behind the first
    end_on_termination_signals();
    first_let_go.store(true);
    for (;;) ::pause();
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "exit status " << status;
}

// Runs the calling process, and what it starts after, on one processor and
// ahead of every process there of a lower priority; of two of the same
// priority, the running one goes on until it waits. False where that is not
// allowed (the test then shows less).
bool first_in_line(int priority) {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  std::size_t cpu = 0;
  while (cpu + 1 < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  const sched_param param{priority};
  return ::sched_setaffinity(0, sizeof one, &one) == 0 && ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
}

// What follows `key` on its line of /proc/PID/`file`; empty if none.
std::string proc_field(pid_t pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  }
  return {};
}

void caught(int) {}

// Has a handled signal without SA_RESTART (as the program's termination
// signals are) cut short the waits of `ending`, a thread of this process
// that ends it, from a thread started here on the same processor, ahead of
// a keeper that does not run in real time. Each wait for the keeper is cut
// short: where the keeper is held (`keeper_held`), every wait while it is
// held, and the first once it was killed; where it is not, the first, and
// then the keeper is let run. The thread ends with the process.
void cut_the_ends_waits_short(pid_t ending, bool keeper_held) {
  struct sigaction action {};
  action.sa_handler = caught;
  ::sigaction(SIGTERM, &action, nullptr);
  std::thread([ending, keeper_held] {
    const sched_param param{2};
    (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
    const std::string task = "task/" + std::to_string(ending);
    const auto waiting = [&] {
      std::ifstream in("/proc/self/" + task + "/syscall");
      long call = -1;
      return (in >> call) && (call == SYS_poll || call == SYS_ppoll);
    };
    for (;; std::this_thread::yield()) {
      const pid_t keeper = std::atoi(proc_field(::getpid(), (task + "/children").c_str(), "").c_str());
      if (keeper <= 0 || !waiting()) continue;
      const std::string state = proc_field(keeper, "status", "State:\t");
      const unsigned long long kill_bit = 1ULL << (SIGKILL - 1);
      const auto pending = [keeper](const char* key) {
        return std::strtoull(proc_field(keeper, "status", key).c_str(), nullptr, 16);
      };
      const bool killed =
          state.empty() || state[0] == 'Z' || ((pending("ShdPnd:\t") | pending("SigPnd:\t")) & kill_bit) != 0;
      const bool held = state[0] == 't' || state[0] == 'T';
      if (keeper_held && !killed && !held) continue;
      ::syscall(SYS_tgkill, ::getpid(), ending, SIGTERM);
      if (killed || !keeper_held) return;
    }
  }).detach();
}

// The program's end hands its memory to a keeper process, which lets go of
// it once the program is gone: the system takes it down after the program's
// end rather than before. The keeper ends by itself and holds none of the
// program's files. (A middle process, the subreaper of the program's
// children, reaps the program and then the keeper.)
TEST(TerminateProcess, AKeeperTakesTheMemoryDownAfterTheProgramEnded) {
  for (const bool cut_short : {false, true}) {
    SCOPED_TRACE(cut_short ? "the end's wait cut short by a signal" : "no signal");
    const pid_t middle = ::fork();
    if (middle == 0) {
      ::prctl(PR_SET_CHILD_SUBREAPER, 1);
      int files[2];
      if (::pipe(files) != 0) ::_exit(2);
      const pid_t program = ::fork();
      if (program == 0) {
        ::close(files[0]);
        constexpr std::size_t size = 32 << 20;
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) std::memset(memory, 1, size);
        if (cut_short) {
          // The keeper, started with no real time, runs only once the signals'
          // thread is done: a wait the signal ended would find it not let go.
          (void)first_in_line(2);
          cut_the_ends_waits_short(::getpid(), false);
          const sched_param param{2};
          (void)::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
        }
        terminate_process(0);
      }
      ::close(files[1]);
      int status = 0;
      if (program < 0 || ::waitpid(program, &status, 0) != program || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::_exit(3);
      }
      // The keeper, come here with the program's end.
      if (::waitpid(-1, &status, 0) <= 0) ::_exit(4);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ::_exit(5);
      char byte = 0;
      ::_exit(::read(files[0], &byte, 1) == 0 ? 0 : 6);
    }
    ASSERT_GT(middle, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(middle, &status, 0), middle);
    // 4: no keeper; 5: the keeper did not end by itself (killed).
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  }
}

// Has pidfd_open fail in the calling process from now on, as a kernel
// before it or a filter of the system's would.
bool refuse_pidfd_open() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A keeper that cannot run (held stopped by a tracer here, as a debugger
// would) is ended before the program: nothing of the
// program's files outlives it, where the stopped keeper held them (a second
// launch found the instance lock held by a program gone), and where the
// system refuses a pidfd the killed keeper was not waited for at all. The
// middle process traces the program and leaves every child it starts
// stopped; the three run on one processor, the middle first in line and the
// keeper behind the program, so that a keeper the program did not wait for
// is still there when the middle sees the program's end.
TEST(TerminateProcess, AKeeperThatCannotRunHoldsNothingOfTheProgramPastItsEnd) {
  struct Case {
    const char* name;
    bool pidfd_refused;
    bool cut_short;  // the end's waits, by a handled signal
  };
  for (const Case& c : {Case{"pidfd_open allowed", false, false}, Case{"pidfd_open refused", true, false},
                        Case{"the end's waits cut short by a signal", false, true}}) {
    SCOPED_TRACE(c.name);
    const bool pidfd_refused = c.pidfd_refused;
    const pid_t middle = ::fork();
    if (middle == 0) {
      ::prctl(PR_SET_CHILD_SUBREAPER, 1);
      (void)first_in_line(3);
      int files[2];
      int go[2];
      if (::pipe(files) != 0 || ::pipe(go) != 0) ::_exit(2);
      const pid_t program = ::fork();
      if (program == 0) {
        ::close(files[0]);
        ::close(go[1]);
        (void)first_in_line(2);
        if (pidfd_refused && !refuse_pidfd_open()) ::_exit(8);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) ::_exit(9);
        if (c.cut_short) cut_the_ends_waits_short(::getpid(), true);
        terminate_process(0);
      }
      ::close(files[1]);
      ::close(go[0]);
      if (program < 0 || ::ptrace(PTRACE_SEIZE, program, nullptr, PTRACE_O_TRACEFORK | PTRACE_O_TRACECLONE) != 0) {
        ::_exit(3);
      }
      if (::write(go[1], "g", 1) != 1) ::_exit(3);
      pid_t keeper = 0;
      int code = 0;
      for (;;) {
        int status = 0;
        const pid_t who = ::waitpid(-1, &status, __WALL);
        if (who <= 0) ::_exit(4);
        if (WIFSTOPPED(status) && proc_field(who, "status", "Tgid:\t") == std::to_string(program)) {
          // Its fork's and its threads' stops, and its signals' (passed on);
          // the keeper stays stopped.
          const int passed = status >> 16 == 0 ? WSTOPSIG(status) : 0;
          ::ptrace(PTRACE_CONT, who, nullptr, passed);
          continue;
        }
        if (who == program) {
          // The program's end: whatever held its files has let go by now.
          pollfd closed{files[0], POLLIN, 0};
          char byte = 0;
          code = !WIFEXITED(status) || WEXITSTATUS(status) != 0                  ? 5
                 : ::poll(&closed, 1, 0) != 1 || ::read(files[0], &byte, 1) != 0 ? 6
                                                                                 : 0;
          break;
        }
        if (WIFSTOPPED(status) && keeper != who) {
          // Stopped as it starts: left so, and behind whatever of the
          // program runs in real time once it is killed.
          keeper = who;
          const sched_param param{0};
          (void)::sched_setscheduler(keeper, SCHED_OTHER, &param);
        }
      }
      if (keeper > 0) ::kill(keeper, SIGKILL);
      while (::waitpid(-1, nullptr, __WALL) > 0) {
      }
      ::_exit(keeper > 0 ? code : 7);
    }
    ASSERT_GT(middle, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(middle, &status, 0), middle);
    // 6: the program's files still open past its end; 7: no keeper was seen;
    // 8: no filter could be set.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  }
}

// Runs `probe` on the keeper of a program held at its very end: stopped as
// it exits by the middle process, its tracer, with its files still open, so
// that the keeper, which let go of them, still keeps its memory. The program
// runs in a process group of its own, with no bound on its cores, and ahead
// of the keeper, which runs as soon as it waits. The probe's code; 7 where
// no keeper was left keeping.
int probe_a_keeper_at_the_end(int (*probe)(pid_t program, pid_t keeper)) {
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int go[2];
    if (::pipe(go) != 0) ::_exit(2);
    const pid_t program = ::fork();
    if (program == 0) {
      ::close(go[1]);
      (void)first_in_line(2);
      const rlimit cores{RLIM_INFINITY, RLIM_INFINITY};
      if (::setpgid(0, 0) != 0 || ::setrlimit(RLIMIT_CORE, &cores) != 0) ::_exit(8);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(9);
      terminate_process(0);
    }
    ::close(go[0]);
    if (program < 0 || ::ptrace(PTRACE_SEIZE, program, nullptr, PTRACE_O_TRACEEXIT) != 0) ::_exit(3);
    if (::write(go[1], "g", 1) != 1) ::_exit(3);
    int status = 0;
    if (::waitpid(program, &status, __WALL) != program || status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      ::_exit(4);
    }
    const std::string children = proc_field(program, ("task/" + std::to_string(program) + "/children").c_str(), "");
    const pid_t keeper = std::atoi(children.c_str());
    const std::string state = keeper > 0 ? proc_field(keeper, "status", "State:\t") : "";
    const int code = state.empty() || state[0] == 'Z' ? 7 : probe(program, keeper);
    if (keeper > 0) ::kill(keeper, SIGKILL);
    ::ptrace(PTRACE_DETACH, program, nullptr, nullptr);
    while (::waitpid(-1, nullptr, __WALL) > 0) {
    }
    ::_exit(code);
  }
  if (middle < 0) return -1;
  int status = 0;
  if (::waitpid(middle, &status, 0) != middle || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A stop of the program's process group as it ends (a shell's job control)
// leaves its keeper running, to let go of the program's memory once the
// program is gone, where the keeper stopped with the group held that memory
// until something continued it.
TEST(TerminateProcess, AStopOfTheProgramsGroupAsItEndsLeavesItsKeeperRunning) {
  const int code = probe_a_keeper_at_the_end([](pid_t program, pid_t keeper) {
    if (::kill(-program, SIGSTOP) != 0) return 2;
    // Until the stop is no longer on its way to the keeper (taken, or never sent).
    const auto stop_pending = [keeper] {
      const unsigned long long bit = 1ULL << (SIGSTOP - 1);
      return (std::stoull(proc_field(keeper, "status", "ShdPnd:\t"), nullptr, 16) & bit) != 0 ||
             (std::stoull(proc_field(keeper, "status", "SigPnd:\t"), nullptr, 16) & bit) != 0;
    };
    while (stop_pending()) std::this_thread::yield();
    return proc_field(keeper, "status", "State:\t")[0] == 'T' ? 6 : 0;
  });
  // 6: the keeper stopped; 7: no keeper was left keeping.
  EXPECT_EQ(code, 0);
}

// A keeper leaves no core file of the program's memory where the core limit
// holds (a fault of its own, on its stack's guard page, would dump it
// whole; a core handler behind a pipe is given it whatever the limit): its
// bound on cores is 0, where it had the program's.
TEST(TerminateProcess, AKeeperLeavesNoCoreOfTheProgramsMemory) {
  const int code = probe_a_keeper_at_the_end([](pid_t, pid_t keeper) {
    const std::string limits = proc_field(keeper, "limits", "Max core file size");
    const auto soft = limits.find_first_not_of(' ');
    return soft != std::string::npos && limits.compare(soft, 2, "0 ") == 0 ? 0 : 6;
  });
  // 6: the keeper may dump a core; 7: no keeper was left keeping.
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vexlo::platform
