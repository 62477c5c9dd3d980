#include "platform/process/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/process/process_groups.h"
#include "platform/process/process_tree.h"
#include "support/pids_limit.h"
#include "support/processes.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {

using test::live_group_members;
using test::processes_with_marker;
using test::wait_group_gone;
using namespace std::chrono_literals;

// A marker no other test's process carries: sleep takes "MARKER.N" as a
// number of seconds.
std::string marker() {
  static int next = 0;
  return "7" + std::to_string(::getpid()) + std::to_string(++next);
}

// Waits until the child's tree has ended; true when it did within `timeout`.
bool wait_tree_gone(const ChildProcess& child, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (child.tree_alive() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return !child.tree_alive();
}

// Kills the child's tree and checks that it ended by the kill, whole: no
// process named by `marked` is left.
void kill_and_expect_gone(ChildProcess& child, const std::string& marked) {
  child.kill_tree();
  auto status = child.wait_for(30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(wait_tree_gone(child));
  EXPECT_EQ(processes_with_marker(marked), std::vector<int>{});
}

std::string read_all(Pipe& pipe) {
  std::string out;
  std::array<char, 4096> buffer;
  for (;;) {
    auto n = pipe.read(buffer);
    if (!n || *n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

// Reads one line (without its line feed) from the pipe.
std::string read_line(Pipe& pipe) {
  std::string line;
  char c = 0;
  for (;;) {
    auto n = pipe.read(std::span<char>(&c, 1));
    if (!n || *n == 0 || c == '\n') return line;
    line.push_back(c);
  }
}

// Kills, when it goes, every live process that carries its marker: what a
// failing case lets escape.
struct KillsMarked {
  std::string marker;
  ~KillsMarked() { now(); }
  void now() const {
    for (const int pid : processes_with_marker(marker)) ::kill(pid, SIGKILL);
  }
};

std::unique_ptr<ChildProcess> spawn_ok(const ChildOptions& options, ProcessGroups& groups) {
  auto child = ChildProcess::spawn(options, groups);
  if (!child) {
    ADD_FAILURE() << "spawn failed: errno " << child.error().code;
    return nullptr;
  }
  return std::move(*child);
}

// Starts `sh -c script` and waits for the first line it prints.
std::pair<std::unique_ptr<ChildProcess>, std::string> start_shell(ProcessGroups& groups, const std::string& script) {
  ChildOptions options;
  options.argv = {"sh", "-c", script};
  auto child = spawn_ok(options, groups);
  if (!child) return {};
  Pipe out = child->take_stdout();
  std::string line = read_line(out);
  return {std::move(child), std::move(line)};
}

TEST(ChildProcess, RunsInItsFolderWithItsEnvironmentAndSeparateStreams) {
  ProcessGroups groups;
  test::TempDir dir;
  ChildOptions options;
  options.argv = {"sh", "-c", "pwd; echo \"$VEXLO_A|$VEXLO_B\"; echo oops >&2; exit 3"};
  options.cwd = dir.path();
  options.env = {{"VEXLO_A", "set"}, {"VEXLO_B", "replaced"}};
  test::ScopedEnv existing("VEXLO_B", "original");
  auto child = spawn_ok(options, groups);
  ASSERT_TRUE(child);
  Pipe out = child->take_stdout();
  Pipe err = child->take_stderr();
  EXPECT_FALSE(child->take_stdin().is_open());
  EXPECT_EQ(read_all(out), dir.path().string() + "\nset|replaced\n");
  EXPECT_EQ(read_all(err), "oops\n");
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  EXPECT_EQ(status->signal, 0);
  // Seeing the exit does not reap the child: the answer stays the same.
  auto again = child->try_wait();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code, 3);
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt) {
  ProcessGroups groups;
  ChildOptions options;
  options.argv = {"sh", "-c", "kill -TERM $$; sleep 5"};
  auto child = spawn_ok(options, groups);
  ASSERT_TRUE(child);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
}

TEST(ChildProcess, StandardInputIsAPipeOrTheNullDevice) {
  ProcessGroups groups;
  ChildOptions options;
  options.argv = {"cat"};
  options.stdin_pipe = true;
  auto child = spawn_ok(options, groups);
  ASSERT_TRUE(child);
  Pipe in = child->take_stdin();
  ASSERT_TRUE(in.write_all("hello\n"));
  in.close();
  Pipe out = child->take_stdout();
  EXPECT_EQ(read_all(out), "hello\n");

  options.stdin_pipe = false;
  auto quiet = spawn_ok(options, groups);
  ASSERT_TRUE(quiet);
  Pipe quiet_out = quiet->take_stdout();
  EXPECT_EQ(read_all(quiet_out), "");
  auto status = quiet->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(ChildProcess, StartFailuresAreErrorNumbers) {
  ProcessGroups groups;
  test::TempDir dir;
  ChildOptions missing_program;
  missing_program.argv = {"vexlo-no-such-program-here"};
  auto a = ChildProcess::spawn(missing_program, groups);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().code, ENOENT);
  EXPECT_TRUE(a.error().reaper.empty());

  ChildOptions missing_folder;
  missing_folder.argv = {"true"};
  missing_folder.cwd = dir / "gone";
  auto b = ChildProcess::spawn(missing_folder, groups);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().code, ENOENT);

  ChildOptions nothing;
  auto c = ChildProcess::spawn(nothing, groups);
  ASSERT_FALSE(c);
}

// The child starts clean even from a thread that ignores SIGPIPE, blocks
// SIGTERM and holds a descriptor without close-on-exec.
TEST(ChildProcess, InheritsNoSignalStateAndNoStrayDescriptor) {
  ProcessGroups groups;
  std::string seen;
  std::thread([&] {
    struct sigaction old_pipe {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    const int stray = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC

    ChildOptions options;
    options.argv = {"sh", "-c",
                    "grep -E '^(SigIgn|SigBlk):' /proc/self/status; "
                    "if [ -e /proc/self/fd/" +
                        std::to_string(stray) + " ]; then echo leaked; else echo closed; fi"};
    auto child = spawn_ok(options, groups);
    if (child) {
      Pipe out = child->take_stdout();
      seen = read_all(out);
    }
    ::close(stray);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
  }).join();
  // Lines "SigBlk:\t<hex>", "SigIgn:\t<hex>"; bit n-1 stands for signal n. Only
  // the standard signals count: glibc keeps its own real-time ones (32, 33).
  auto mask_of = [&](const std::string& name) {
    const auto at = seen.find(name + ":\t");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(seen.substr(at + name.size() + 2, 16), nullptr, 16) & 0x7FFFFFFFull;
  };
  EXPECT_EQ(mask_of("SigIgn"), 0u) << seen;
  EXPECT_EQ(mask_of("SigBlk"), 0u) << seen;
  EXPECT_NE(seen.find("closed\n"), std::string::npos) << seen;
}

TEST(ChildProcess, LeadsASessionWithoutATerminal) {
  ProcessGroups groups;
  auto [child, stat] = start_shell(groups, "cat /proc/$$/stat");
  ASSERT_TRUE(child);
  // pid (comm) state ppid pgrp session tty_nr ...
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0, tty = -1;
  ASSERT_TRUE(fields >> state >> ppid >> pgrp >> session >> tty) << stat;
  EXPECT_EQ(pgrp, child->pid());
  EXPECT_EQ(session, child->pid());
  EXPECT_EQ(tty, 0);
}

TEST(ChildProcess, KillingTheGroupEndsBackgroundChildrenToo) {
  ProcessGroups groups;
  auto [child, line] = start_shell(groups, "sleep 1000 & echo $!; sleep 1000");
  ASSERT_TRUE(child);
  const int background = std::stoi(line);
  const int pgid = child->pid();
  const auto members = live_group_members(pgid);
  EXPECT_NE(std::find(members.begin(), members.end(), background), members.end());
  EXPECT_FALSE(child->try_wait());
  child->kill_tree();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(wait_group_gone(pgid));
}

TEST(ChildProcess, KillingReachesEveryGroupOfTheSession) {
  ProcessGroups groups;
  // A background child in a group of its own (job control), then a
  // grandchild in yet another one.
  auto [child, line] =
      start_shell(groups, "set -m; sleep 1000 & perl -e 'setpgrp(0, 0); exec \"sleep\", 1000' & echo $!; sleep 1000");
  ASSERT_TRUE(child);
  const int moved = std::stoi(line);
  EXPECT_TRUE(child->tree_alive());
  child->kill_tree();
  ASSERT_TRUE(child->wait());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (child->tree_alive() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(child->tree_alive());
  EXPECT_TRUE(wait_group_gone(moved));
}

TEST(ChildProcess, ACancelledReadEndsWhileThePipeStaysOpen) {
  ProcessGroups groups;
  ChildOptions options;
  options.argv = {"sleep", "1000"};
  auto child = spawn_ok(options, groups);
  ASSERT_TRUE(child);
  auto cancel = ReadCancel::create();
  ASSERT_TRUE(cancel);
  Pipe out = child->take_stdout();
  std::thread reader([&] {
    std::array<char, 16> buffer;
    EXPECT_EQ(out.read(buffer, *cancel).error(), ECANCELED);
  });
  cancel->raise();
  reader.join();
  EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(1)));
}

TEST(ChildProcess, ReleasingTheChildKillsWhatIsLeftOfItsGroup) {
  ProcessGroups groups;
  // The shell ends at once; its background child keeps running in the group.
  auto [child, line] = start_shell(groups, "sleep 1000 >/dev/null 2>&1 & echo $!");
  ASSERT_TRUE(child);
  ASSERT_FALSE(line.empty());
  const int pgid = child->pid();
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(live_group_members(pgid).size(), 1u);
  child.reset();
  EXPECT_TRUE(wait_group_gone(pgid));
}

// Processes that left the child's session, holding its output or not, as a
// direct child or after a double fork, end with the tree: when it is killed
// and when the child is released.
TEST(ChildProcess, TheTreeEndsWithEveryProcessThatLeftTheSession) {
  for (const bool by_release : {false, true}) {
    SCOPED_TRACE(by_release ? "released" : "killed");
    ProcessGroups groups;
    const std::string m = marker();
    auto [child, line] =
        start_shell(groups, "setsid sleep " + m + ".1 & (setsid sleep " + m + ".2 &); setsid -f sleep " + m +
                                ".3 >/dev/null 2>&1 </dev/null; echo up; sleep " + m + ".4");
    ASSERT_TRUE(child);
    ASSERT_EQ(line, "up");
    for (const char* which : {".1", ".2", ".3", ".4"}) {
      ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m + which)) << which;
    }
    if (by_release) {
      child.reset();
      EXPECT_EQ(processes_with_marker(m + "."), std::vector<int>{});
    } else {
      kill_and_expect_gone(*child, m + ".");
    }
  }
}

// A signal that ends a program, sent to the reaper from outside (a task
// manager's "end process", the end of the desktop session), ends the whole
// tree first, what left the session included, and then the reaper.
TEST(ChildProcess, AnEndingSignalToTheReaperEndsTheTree) {
  ProcessGroups groups;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    const std::string m = marker();
    const KillsMarked escaped{m + "."};
    auto [child, line] = start_shell(groups, "setsid -f sleep " + m + ".1 >/dev/null 2>&1 </dev/null; setsid sleep " +
                                                 m + ".2 & echo $PPID; sleep " + m + ".3");
    ASSERT_TRUE(child);
    for (const char* which : {".1", ".2", ".3"}) {
      ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m + which)) << which;
    }
    ASSERT_EQ(::kill(std::stoi(line), sig), 0);
    EXPECT_TRUE(wait_tree_gone(*child));
    EXPECT_EQ(processes_with_marker(m + "."), std::vector<int>{});
    const auto status = child->wait_for(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
    // It killed without being asked: this program ends what may be left.
    EXPECT_TRUE(status->reaper_ended);
  }
}

// A child that stops its reaper does not keep its tree from being killed.
TEST(ChildProcess, AKillReachesATreeThatStoppedItsReaper) {
  ProcessGroups groups;
  const std::string m = marker();
  auto [child, line] = start_shell(groups, "kill -STOP $PPID; echo up; sleep " + m);
  ASSERT_TRUE(child);
  ASSERT_EQ(line, "up");
  kill_and_expect_gone(*child, m);
}

// A reaper that a process of its tree stopped, and that no one asks to kill,
// is killed all the same, and what its tree left is ended: whoever waits on
// the child hears its end.
TEST(ChildProcess, AStoppedReaperIsKilledUnaskedAndItsTreeEnded) {
  ProcessGroups groups;
  const std::string m = marker();
  const KillsMarked escaped{m};
  ChildOptions options;
  options.argv = {"sh", "-c", "read go; kill -STOP $PPID; echo up; exec sleep " + m + " >/dev/null 2>&1"};
  options.stdin_pipe = true;
  auto child = spawn_ok(options, groups);
  ASSERT_TRUE(child);
  Pipe in = child->take_stdin();
  Pipe out = child->take_stdout();
  // Stopped only once its start was told, so that nothing lets it go on.
  ASSERT_TRUE(in.write_all("go\n"));
  ASSERT_EQ(read_line(out), "up");
  const auto status = child->wait_for(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->reaper_ended);
  EXPECT_FALSE(child->tree_alive());
  EXPECT_EQ(processes_with_marker(m), std::vector<int>{});
}

// Puts the null device in the place of this program's read end of the
// reports of `reaper` (the pipe its descriptor 4 writes to): the reports
// read to their end, as they are once the reaper has let go of them on its
// way out, with the reaper still there. False when that end is not found.
bool end_reports_of(int reaper) {
  char link[64];
  const auto target = [&](const std::string& path) {
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
  };
  const std::string reports = target("/proc/" + std::to_string(reaper) + "/fd/4");
  if (!reports.starts_with("pipe:")) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (target(entry.path()) != reports) continue;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int fd = std::stoi(entry.path().filename());
    const bool placed = null >= 0 && ::dup3(null, fd, O_CLOEXEC) == fd;
    ::close(null);
    return placed;
  }
  return false;
}

// A reaper that ends unasked between a wait's look at whether it ended
// early and the wait's look at its end (its reports read to their end) is
// told as lost all the same: killed (found stopped, say), the end told is
// its own and its orphans are ended before the wait answers; exited with a
// code of its own (an ending signal, on which it kills its tree), that end
// is told as its own.
TEST(ChildProcess, AReaperThatEndsAsTheWaitLooksAtItIsToldAsLost) {
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    ProcessGroups groups;
    const std::string m = marker();
    const KillsMarked escaped{m};
    int reaper = 0;
    bool ended = false;
    ChildOptions options;
    options.argv = {"sh", "-c", "echo up; exec sleep " + m};
    options.between_reaper_looks = [&] {
      if (reaper == 0 || ended) return;
      ended = true;
      ::kill(reaper, sig);
      // The reaper is this test's child, not reaped yet: its id is its own.
      for (auto now = read_process(reaper); now && now->state != 'Z'; now = read_process(reaper)) {
        std::this_thread::sleep_for(1ms);
      }
    };
    auto child = spawn_ok(options, groups);
    ASSERT_TRUE(child);
    Pipe out = child->take_stdout();
    ASSERT_EQ(read_line(out), "up");
    ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m));
    const auto shell = read_process(child->pid());
    ASSERT_TRUE(shell);
    ASSERT_TRUE(end_reports_of(shell->ppid));
    reaper = shell->ppid;
    const auto status = child->try_wait();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->reaper_ended);
    if (sig == SIGKILL) {
      EXPECT_EQ(status->signal, SIGKILL);
      EXPECT_EQ(processes_with_marker(m), std::vector<int>{});
    } else {
      EXPECT_EQ(status->signal, 0);
      EXPECT_NE(status->code, 0);
    }
  }
}

// A process of the tree that traces its reaper to its exit (PTRACE_SEIZE with
// PTRACE_O_TRACEEXIT, then PTRACE_INTERRUPT) and holds it stopped: killed
// unasked, the reaper would wait at its exit for as long as that tracer
// lives. Its tree is ended from here too, so whoever waits on the child
// hears its end, and nothing of the tree is left.
TEST(ChildProcess, AReaperHeldAtItsExitByATracerOfItsTreeIsEndedUnasked) {
  ProcessGroups groups;
  const std::string m = marker();
  const KillsMarked escaped{m};
  ChildOptions options;
  options.argv = {"python3", "-c",
                  "import ctypes, os, time\n"
                  "libc = ctypes.CDLL(None)\n"
                  "reaper = os.getppid()\n"
                  "print(libc.ptrace(0x4206, reaper, 0, 0x40), libc.ptrace(0x4207, reaper, 0, 0), flush=True)\n"
                  "time.sleep(1000)",
                  m};
  auto child = spawn_ok(options, groups);
  ASSERT_TRUE(child);
  Pipe out = child->take_stdout();
  const std::string traced = read_line(out);
  if (traced != "0 0") GTEST_SKIP() << "the reaper cannot be traced here: " << traced;
  const auto status = child->wait_for(60s);
  ASSERT_TRUE(status) << "the reaper still waits at its exit";
  EXPECT_TRUE(status->reaper_ended);
  EXPECT_FALSE(child->tree_alive());
  EXPECT_EQ(processes_with_marker(m), std::vector<int>{});
}

// With end_with_session, the tree ends once the child has exited with code 0
// and nothing of its session is left, also while a process that left the
// session holds the output; without it, that process lives on until the
// child is released.
TEST(ChildProcess, EndWithSessionEndsTheTreeOnceTheChildAndItsSessionHaveEnded) {
  for (const bool end_with_session : {true, false}) {
    SCOPED_TRACE(end_with_session ? "ends with its session" : "lives on");
    ProcessGroups groups;
    test::TempDir dir;
    const std::string m = marker();
    ChildOptions options;
    // The session's last member leaves it alive once the gate opens, which
    // no process's end tells. Each sleep is started by a shell after setsid,
    // so that no process but the sleep itself holds "sleep", NUL and its
    // marker in its command line (setsid's holds the words it runs): once
    // that is seen, the process has no exec to go, during which its command
    // line reads empty and a count would miss it.
    options.argv = {"sh", "-c",
                    "setsid sh -c 'exec sleep " + m +
                        ".1' & sh -c 'while [ ! -e gate ]; do sleep 0.01; done; exec setsid sh -c \"exec sleep " + m +
                        ".2\"' & echo up; exit 0"};
    options.cwd = dir.path();
    options.end_with_session = end_with_session;
    auto child = spawn_ok(options, groups);
    ASSERT_TRUE(child);
    Pipe out = child->take_stdout();
    EXPECT_EQ(read_line(out), "up");
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m + ".1"));
    EXPECT_TRUE(child->tree_alive());
    test::write_file(dir / "gate", "");
    if (end_with_session) {
      ASSERT_TRUE(wait_tree_gone(*child, 10s));
      EXPECT_EQ(processes_with_marker(m + "."), std::vector<int>{});
      // The escaped process held the output: its end is the output's end.
      EXPECT_EQ(read_all(out), "");
    } else {
      ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m + ".2"));
      EXPECT_TRUE(child->tree_alive());
      EXPECT_EQ(processes_with_marker(m + ".").size(), 2u);
      child.reset();
      EXPECT_EQ(processes_with_marker(m + "."), std::vector<int>{});
    }
  }
}

// A reader that waits for the tree's end stops once the tree has ended, even
// while a process outside it holds the pipe open, after what was in the pipe
// then: also while that process keeps writing.
TEST(ChildProcess, AReadUntilTheTreesEndStopsWhileAnotherProcessHoldsThePipe) {
  for (const bool keeps_writing : {false, true}) {
    SCOPED_TRACE(keeps_writing ? "keeps writing" : "wrote once");
    ProcessGroups groups;
    ChildOptions options;
    options.argv = {"sh", "-c", "echo up; exec sleep 1000"};
    auto child = spawn_ok(options, groups);
    ASSERT_TRUE(child);
    Pipe out = child->take_stdout();
    ASSERT_EQ(read_line(out), "up");
    // This test holds the pipe's write end too, as a process outside the tree.
    const int holder =
        ::open(("/proc/" + std::to_string(child->pid()) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::write(holder, "late\n", 5), 5);
    auto tree = child->tree_end();
    ASSERT_TRUE(tree);
    child->kill_tree();
    ASSERT_TRUE(wait_tree_gone(*child));
    // Fills the pipe, and keeps it full.
    const std::string more(4096, 'm');
    if (keeps_writing) {
      while (::write(holder, more.data(), more.size()) > 0) {
      }
    }
    std::atomic<bool> writing = keeps_writing;
    std::thread writer([&] {
      while (writing) {
        if (::write(holder, more.data(), more.size()) > 0) continue;
        pollfd room{holder, POLLOUT, 0};
        ::poll(&room, 1, 10);
      }
    });
    auto reading = std::async(std::launch::async, [&] {
      std::string got;
      std::array<char, 64> buffer;
      for (;;) {
        auto n = out.read(buffer, *tree);
        if (!n || *n == 0) return got;
        got.append(buffer.data(), *n);
      }
    });
    const bool stopped = reading.wait_for(10s) == std::future_status::ready;
    writing = false;
    writer.join();
    ::close(holder);  // ends a read that did not stop
    EXPECT_TRUE(stopped);
    const std::string got = reading.get();
    EXPECT_TRUE(got.starts_with("late\n")) << got.substr(0, 100);
    if (keeps_writing) {
      EXPECT_LE(got.size(), static_cast<std::size_t>(::fcntl(out.fd(), F_GETPIPE_SZ)));
    } else {
      EXPECT_EQ(got, "late\n");
    }
  }
}

// A signal that a process of the tree sends its reaper, before the start is
// reported or after, neither ends nor stops the reaper: the start answers
// and the kill still ends the tree. A daemon that signals its parent, the
// reaper once its own parent is gone, does so by mistake.
TEST(ChildProcess, SignalsFromTheTreeNeitherEndNorStopTheReaper) {
  ProcessGroups groups;
  for (const char* sig : {"USR1", "USR2", "ALRM", "QUIT", "ABRT",   "SEGV",  "VTALRM", "PROF", "IO",   "PWR",
                          "SYS",  "XCPU", "XFSZ", "TRAP", "STKFLT", "RTMIN", "RTMAX",  "TSTP", "TTIN", "TTOU"}) {
    SCOPED_TRACE(sig);
    const std::string m = marker();
    const KillsMarked escaped{m + "."};
    auto [child, line] = start_shell(
        groups, std::string("kill -") + sig + " $PPID; setsid sleep " + m + ".1 & echo up; exec sleep " + m + ".2");
    ASSERT_TRUE(child);
    ASSERT_EQ(line, "up");
    EXPECT_TRUE(child->tree_alive());
    kill_and_expect_gone(*child, m + ".");
  }
}

// A process of the tree that took a copy of the reaper's report pipe and
// then killed the reaper keeps no wait from ending: the reaper's own end
// stands for the child's.
TEST(ChildProcess, AWaitEndsWhenTheReaperIsKilledWhileAnotherProcessHoldsItsReports) {
  ProcessGroups groups;
  const std::string m = marker();
  const KillsMarked escaped{m + "."};
  test::TempDir dir;
  const std::string gate = (dir / "gate").string();
  auto [child, line] =
      start_shell(groups, "exec 9>/proc/$PPID/fd/4; echo up; while [ ! -e " + gate + " ]; do sleep 0.01; done; sleep " +
                              m + ".1 >/dev/null 2>&1 & kill -KILL $PPID; exec sleep " + m + ".2 >/dev/null 2>&1");
  ASSERT_TRUE(child);
  ASSERT_EQ(line, "up");
  test::write_file(gate, "");
  // Whatever of the tree outlives the reaper is ended with it, maybe before
  // the shell gets to its last sleep: the wait is all that is watched.
  auto status = child->wait_for(60s);
  // The tree escaped with its reaper's end; these hold the pipe.
  escaped.now();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(child->tree_alive());
}

// A process whose first thread has ended while another runs on looks like
// a zombie in /proc; it is alive all the same, and the kill ends it.
TEST(ChildProcess, AProcessWhoseFirstThreadEndedIsKilledWithTheTree) {
  ProcessGroups groups;
  auto [child, line] = start_shell(groups,
                                   "python3 -c 'import ctypes, os, threading, time\n"
                                   "threading.Thread(target=time.sleep, args=(1000,)).start()\n"
                                   "print(os.getpid(), flush=True)\n"
                                   "ctypes.CDLL(None).syscall(60, 0)' & wait");
  ASSERT_TRUE(child);
  ASSERT_FALSE(line.empty());
  const int pid = std::stoi(line);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::optional<ProcessEntry> seen;
  while ((seen = read_process(pid)) && seen->state != 'Z' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->alive);
  child->kill_tree();
  const bool gone = wait_tree_gone(*child, 10s);
  ::kill(pid, SIGKILL);  // what escaped
  EXPECT_TRUE(gone);
}

// A process of the tree that holds its reaper stopped (traced: no SIGCONT
// lets it go on) does not keep the tree alive: releasing the child and the
// exit path kill the tree from this program, before the reaper itself. The
// tree's sleep is seen before the trace begins: a reaper found stopped is
// soon killed with its tree, which a slow look would then miss.
TEST(ChildProcess, ATreeThatHoldsItsReaperStoppedEndsAllTheSame) {
  for (const bool by_release : {true, false}) {
    SCOPED_TRACE(by_release ? "released" : "exit path");
    ProcessGroups groups;
    const std::string m = marker();
    const KillsMarked escaped{m + "."};
    test::TempDir dir;
    ChildOptions options;
    options.argv = {"sh", "-c",
                    "setsid sleep " + m +
                        ".2 & echo up; while [ ! -e gate ]; do sleep 0.01; done; "
                        "python3 -c 'import ctypes, sys, time\n"
                        "print(ctypes.CDLL(None).ptrace(16, int(sys.argv[1]), 0, 0), flush=True)\n"
                        "time.sleep(1000)' $PPID " +
                        m + ".1 & wait"};
    options.cwd = dir.path();
    auto child = spawn_ok(options, groups);
    ASSERT_TRUE(child);
    Pipe out = child->take_stdout();
    ASSERT_EQ(read_line(out), "up");
    ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m + ".2"));
    test::write_file(dir / "gate", "");
    // Nothing read: the tracer killed with its tree (as the reaper's
    // stop is found) before it told of its trace.
    const std::string attached = read_line(out);
    ASSERT_TRUE(attached == "0" || attached.empty()) << attached;
    auto ending = std::async(std::launch::async, [&] {
      if (by_release) {
        child.reset();
      } else {
        groups.kill_all();
      }
      return processes_with_marker(m + ".");
    });
    // A reaper killed while traced stays its tracer's until the tracer ends.
    const bool ended = ending.wait_for(exit_kill_limit + 5s) == std::future_status::ready;
    if (!ended) escaped.now();
    EXPECT_TRUE(ended);
    EXPECT_EQ(ending.get(), std::vector<int>{});
  }
}

// The child "echo up; exec sleep MARKER" and a process of this test's
// outside its tree that traces its reaper (which no SIGCONT lets go on while
// it does), until let go.
struct TracedFromOutside {
  std::unique_ptr<ChildProcess> child;
  int reaper = 0;
  FILE* tracer = nullptr;
  int tracer_pid = 0;

  ~TracedFromOutside() { let_go(); }
  // Kills the tracer, which lets go of the reaper.
  void let_go() {
    if (tracer_pid > 0) ::kill(tracer_pid, SIGKILL);
    tracer_pid = 0;
    if (tracer != nullptr) ::pclose(tracer);
    tracer = nullptr;
  }
};

// Has a process of this test's, outside the tree, trace `reaper` for
// `traced` until it lets go.
void trace_from_outside(int reaper, TracedFromOutside& traced) {
  traced.reaper = reaper;
  const std::string trace = "import ctypes, os, time\nprint(ctypes.CDLL(None).ptrace(16, " + std::to_string(reaper) +
                            ", 0, 0), os.getpid(), flush=True)\ntime.sleep(1000)";
  traced.tracer = ::popen(("exec python3 -c '" + trace + "'").c_str(), "r");
  ASSERT_NE(traced.tracer, nullptr);
  int attached = -1;
  ASSERT_EQ(std::fscanf(traced.tracer, "%d %d", &attached, &traced.tracer_pid), 2);
  ASSERT_EQ(attached, 0);
}

// Starts `traced` in `groups` with marker `m`.
void start_traced_from_outside(ProcessGroups& groups, const std::string& m, TracedFromOutside& traced) {
  auto [child, line] = start_shell(groups, "echo up; exec sleep " + m);
  ASSERT_TRUE(child);
  ASSERT_EQ(line, "up");
  const auto shell = read_process(child->pid());
  ASSERT_TRUE(shell);
  traced.child = std::move(child);
  trace_from_outside(shell->ppid, traced);
}

// A reaper killed while a process outside the tree traces it stays that
// tracer's until the tracer lets go: releasing the child waits for that
// without spinning.
TEST(ChildProcess, AReaperHeldByAnOutsideTracerIsWaitedForWithoutSpinning) {
  ProcessGroups groups;
  const std::string m = marker();
  const KillsMarked escaped{m};
  TracedFromOutside traced;
  ASSERT_NO_FATAL_FAILURE(start_traced_from_outside(groups, m, traced));
  // The reaper is this test's own child, not reaped yet: its id is its own.
  ::kill(traced.reaper, SIGKILL);
  std::promise<clockid_t> clock_of;
  std::thread releasing([&] {
    clockid_t own{};
    pthread_getcpuclockid(pthread_self(), &own);
    clock_of.set_value(own);
    traced.child.reset();
  });
  const clockid_t clock = clock_of.get_future().get();
  std::this_thread::sleep_for(500ms);
  timespec used{};
  ::clock_gettime(clock, &used);
  traced.let_go();
  releasing.join();
  EXPECT_LT(used.tv_sec * 1000 + used.tv_nsec / 1'000'000, 100) << "milliseconds of processor time";
}

// Options that keep the watcher away from the trees of a test (it would
// kill a reaper held stopped) and, with `end_limit`, have a first end wait
// for a held reaper until it is let go.
ProcessGroupsOptions watcher_away(std::chrono::milliseconds end_limit = exit_kill_limit) {
  ProcessGroupsOptions options;
  options.watch_interval = std::chrono::hours(1);
  options.end_limit = end_limit;
  return options;
}

// A second end (the user insisting while the first waits for a reaper that
// a tracer outside its tree holds) waits for nothing: the first has asked
// every reaper to kill its tree, and a reaper left ends its tree however
// this program ended. Here the first waits until the tracer lets go.
TEST(ChildProcess, ASecondEndDoesNotWaitForWhatTheFirstWaitsFor) {
  ProcessGroups groups(watcher_away(std::chrono::hours(1)));
  const std::string m = marker();
  const KillsMarked escaped{m};
  TracedFromOutside traced;
  ASSERT_NO_FATAL_FAILURE(start_traced_from_outside(groups, m, traced));
  std::atomic<bool> first_returned = false;
  auto first = std::async(std::launch::async, [&] {
    groups.kill_all();
    first_returned = true;
  });
  // The first end is past its kills: the tree's process is gone, its reaper
  // still held.
  ASSERT_TRUE(test::wait_marker_gone(m, 60s));
  auto second = std::async(std::launch::async, [&] {
    groups.kill_all();
    return first_returned.load();
  });
  const bool second_returned = second.wait_for(60s) == std::future_status::ready;
  traced.let_go();
  first.get();
  EXPECT_TRUE(second_returned) << "the second end waited for the first's";
  EXPECT_FALSE(second.get()) << "the first end returned before the second";
}

// The signals pending for process `pid` as a whole (its ShdPnd), 0 when
// they cannot be read.
unsigned long long pending_for(int pid) {
  std::istringstream in(test::read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("ShdPnd:")) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// In a child standing for the program: once `reaper` is stopped for its
// tracer (a SIGCONT sent before would take back the tracer's stop), starts
// the first end of `groups` on a thread of its own and waits until that end
// has asked the held reaper to kill its tree (its SIGCONT pending). 0, else
// the exit code that says which never came: 6 the stop, 5 the ask, and
// reaper_ended_first where the watcher found the reaper stopped and ended it
// (with its tree) before the ends came, which leaves nothing to test.
constexpr int reaper_ended_first = 10;
int first_end_asks_held_reaper(ProcessGroups& groups, int reaper) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  const auto ended = [](const std::optional<ProcessEntry>& now) {
    return !now || now->state == 'Z' || now->state == 'X';
  };
  for (auto now = read_process(reaper); !now || now->state != 't'; now = read_process(reaper)) {
    if (ended(now)) return reaper_ended_first;
    if (std::chrono::steady_clock::now() > deadline) return 6;
    std::this_thread::sleep_for(1ms);
  }
  std::thread([&groups] { groups.kill_all(); }).detach();
  while ((pending_for(reaper) & (1ULL << (SIGCONT - 1))) == 0) {
    // The watcher took the lock before the end could ask.
    if (ended(read_process(reaper))) return reaper_ended_first;
    if (std::chrono::steady_clock::now() > deadline) return 5;
    std::this_thread::sleep_for(1ms);
  }
  return 0;
}

// A second end that comes while the first waits for a reaper held stopped
// (here by a tracer outside its tree, which no SIGCONT lets go on) kills
// that reaper's tree itself before it returns: the program ends right
// after it, before the first kills what the held reaper cannot, and the
// tree would run for as long as the tracer holds its reaper.
TEST(ChildProcess, ASecondEndLeavesNothingOfATreeWhoseReaperIsHeld) {
  const std::string m = marker();
  const KillsMarked escaped{m};
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t app = ::fork();
  if (app == 0) {
    ProcessGroups groups;
    TracedFromOutside traced;
    start_traced_from_outside(groups, m, traced);
    if (testing::Test::HasFatalFailure()) ::_exit(3);
    const int reaper = traced.reaper;
    if (::write(report[1], &traced.tracer_pid, sizeof(int)) != sizeof(int)) ::_exit(4);
    if (const int never = first_end_asks_held_reaper(groups, reaper)) ::_exit(never);
    groups.kill_all();
    ::_exit(0);  // as the program's end does
  }
  ASSERT_GT(app, 0);
  ::close(report[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  int tracer_pid = 0;
  const bool traced = ::read(report[0], &tracer_pid, sizeof tracer_pid) == sizeof tracer_pid;
  ::close(report[0]);
  const bool gone = test::wait_marker_gone(m, 30s);
  if (traced) ::kill(tracer_pid, SIGKILL);  // which lets go of the reaper
  if (WIFEXITED(status) && WEXITSTATUS(status) == reaper_ended_first) GTEST_SKIP() << "the watcher came first";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  EXPECT_TRUE(gone) << "the tree outlived the program while its reaper was held";
}

// The same while the held reaper's tree forks as it is killed: what it
// forked after the second end's first look is killed too, round after round
// until a round finds none alive (under a limit on processes). The tree's
// forking process forks as fast as it can from the moment it sees the reaper
// held (stopped for its tracer), that is as the ends come, until it is
// killed; a round kills it after perl's 1,000 idle children, so it forks
// while the round kills those.
TEST(ChildProcess, ASecondEndLeavesNothingOfAHeldReapersTreeThatForksAsItIsKilled) {
  const std::string m = marker();
  const KillsMarked escaped{m};
  constexpr int idle = 1000;
  int report[2], proceed[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(proceed), 0);
  const pid_t app = ::fork();
  if (app == 0) {
    ::close(report[0]);
    ::close(proceed[1]);
    // The rounds are what is tried here, not the program's limit on them
    // (2 s): a starved machine (two busy cores, a sanitized build) may take
    // longer to kill a tree of 3,000, so the limit given is generous.
    ProcessGroupsOptions ends;
    ends.end_limit = std::chrono::seconds(60);
    ProcessGroups groups(std::move(ends));
    ChildOptions options;
    const std::string tree = R"perl(
      $| = 1; print "up\n"; <STDIN>;
      for (1 .. $ARGV[1]) { my $p = fork; sleep 1000000 if defined $p && $p == 0 }
      sub state_and_parent { open(my $h, "<", "/proc/$_[0]/stat") or return ("", 0); <$h> =~ /\) (\S) (\d+)/; ($1, $2) }
      my $f = fork;
      if (defined $f && $f == 0) {
        my (undef, $reaper) = state_and_parent(getppid);
        print "ready\n";
        select(undef, undef, undef, 0.001) until (state_and_parent($reaper))[0] eq "t";
        while (1) { my $p = fork; sleep 1000000 if defined $p && $p == 0 }
      }
      sleep 1000000)perl";
    options.argv = {"perl", "-e", tree, m, std::to_string(idle)};
    options.stdin_pipe = true;
    auto child = ChildProcess::spawn(options, groups);
    if (!child) ::_exit(2);
    Pipe out = (*child)->take_stdout();
    Pipe in = (*child)->take_stdin();
    if (read_line(out) != "up") ::_exit(2);
    // Limited before it forks.
    const int perl = (*child)->pid();
    if (::write(report[1], &perl, sizeof perl) != sizeof perl) ::_exit(4);
    char limited = 0;
    if (::read(proceed[0], &limited, 1) != 1) ::_exit(7);
    if (!in.write_all("forks\n") || read_line(out) != "ready") ::_exit(8);
    // Every idle one was forked before the forking one.
    if (processes_with_marker(m).size() < idle + 2) ::_exit(9);
    // Held from now on, the ends coming at once (a reaper found stopped
    // is soon killed, with its tree, unless an end has begun).
    const int reaper = read_process(perl)->ppid;
    TracedFromOutside traced;  // let go by the test, once this child has ended
    trace_from_outside(reaper, traced);
    if (testing::Test::HasFatalFailure()) ::_exit(3);
    if (::write(report[1], &traced.tracer_pid, sizeof(int)) != sizeof(int)) ::_exit(4);
    if (const int never = first_end_asks_held_reaper(groups, reaper)) ::_exit(never);
    groups.kill_all();
    ::_exit(0);  // as the program's end does
  }
  ASSERT_GT(app, 0);
  ::close(report[1]);
  ::close(proceed[0]);
  int perl = 0;
  const bool started = ::read(report[0], &perl, sizeof perl) == sizeof perl;
  std::optional<test::PidsLimit> limit;
  if (started) limit.emplace(perl, 3000);
  const char limited = 1;
  if (started && limit->ok()) {
    ASSERT_EQ(::write(proceed[1], &limited, 1), 1);
  }
  ::close(proceed[1]);
  int tracer = 0;
  const bool traced = ::read(report[0], &tracer, sizeof tracer) == sizeof tracer;
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  const bool gone = traced && test::wait_marker_gone(m, 30s);
  if (traced) ::kill(tracer, SIGKILL);  // which lets go of the reaper
  if (started && !limit->ok()) GTEST_SKIP() << "no pids cgroup here";
  if (WIFEXITED(status) && WEXITSTATUS(status) == reaper_ended_first) GTEST_SKIP() << "the watcher came first";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  EXPECT_TRUE(gone) << "what the tree forked as it was killed outlived the program";
}

// In a child standing for the program: runs `app` on `groups` made with
// `options` (it writes the pid of each tracer it started to `report`), then
// begins two ends at once and ends (exit code 0) as soon as either returns,
// as the program ends after an end the user insisted on. Once the child is
// gone, waits until no live process carries marker `m` and lets the
// tracers go. Answers the child's exit status and whether the marked ones were
// gone.
struct EndedProgram {
  int status = -1;
  bool gone = false;
};
EndedProgram end_program_twice(const std::string& m, ProcessGroupsOptions options,
                               const std::function<void(ProcessGroups&, int report)>& app) {
  int report[2];
  EndedProgram ended;
  if (::pipe2(report, O_CLOEXEC) != 0) return ended;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    // What the tree leaves comes here, as it does to the program (the fork
    // does not pass it on, and this test program may have asked before).
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ProcessGroups groups(std::move(options));
    app(groups, report[1]);
    if (testing::Test::HasFatalFailure()) ::_exit(3);
    for (int i = 0; i < 2; ++i) {
      std::thread([&groups] {
        groups.kill_all();
        ::_exit(0);
      }).detach();
    }
    for (;;) ::pause();
  }
  ::close(report[1]);
  if (pid < 0) return ended;
  ::waitpid(pid, &ended.status, 0);
  std::vector<int> tracers;
  for (int tracer = 0; ::read(report[0], &tracer, sizeof tracer) == sizeof tracer;) tracers.push_back(tracer);
  ::close(report[0]);
  ended.gone = test::wait_marker_gone(m, 30s);
  for (const int tracer : tracers) ::kill(tracer, SIGKILL);  // which lets go of its reaper
  return ended;
}

// Starts, in the child standing for the program, a tree marked `m` whose
// reaper a tracer outside it holds (which keeps a first end waiting), and
// reports the tracer to `report`.
void start_held(ProcessGroups& groups, const std::string& m, int report) {
  auto* traced = new TracedFromOutside;  // ends with the program
  ASSERT_NO_FATAL_FAILURE(start_traced_from_outside(groups, m, *traced));
  ASSERT_EQ(::write(report, &traced->tracer_pid, sizeof(int)), static_cast<ssize_t>(sizeof(int)));
}

bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// An end that comes while another waits for the registry (the watcher
// killing a stopped reaper's tree holds it a moment, and so do a start and
// a release) waits until the other has listed the reapers it asks: the
// program ends right after it, and a tree whose reaper is held (here by a
// tracer outside it) would outlive the program. Here a start holds the
// registry as both ends come, and lets go of it once one of them waits.
TEST(ProcessGroups, AnEndThatComesWhileTheRegistryIsHeldLeavesNothingOfAHeldReapersTree) {
  const std::string m = marker();
  const KillsMarked escaped{m};
  int waits[2];
  ASSERT_EQ(::pipe2(waits, O_CLOEXEC), 0);
  auto options = watcher_away();
  options.second_end_waits = [&waits] { (void)!::write(waits[1], "w", 1); };
  const auto ended = end_program_twice(m, options, [&](ProcessGroups& groups, int report) {
    ASSERT_NO_FATAL_FAILURE(start_held(groups, m, report));
    std::promise<void> holding;
    std::thread([&groups, &holding, &waits] {
      (void)groups.start([&]() -> std::expected<ProcessGroups::Reaper, int> {
        holding.set_value();
        char c = 0;
        (void)!::read(waits[0], &c, 1);
        return std::unexpected(ECANCELED);
      });
    }).detach();
    holding.get_future().wait();
  });
  ::close(waits[0]);
  ::close(waits[1]);
  ASSERT_TRUE(exited_zero(ended.status)) << "exit status " << ended.status;
  EXPECT_TRUE(ended.gone) << "the held reaper's tree outlived the program";
}

// A reaper that ended early (killed by its tree) left its orphans to this
// program, whom no reaper ends: a second end ends them before it returns,
// as the program ends right after it, before the first gets to them (here
// it waits for a reaper a tracer holds).
TEST(ProcessGroups, ASecondEndEndsWhatAReaperThatEndedEarlyLeft) {
  const std::string m = marker();
  const KillsMarked escaped{m + "."};
  const auto ended = end_program_twice(m + ".", watcher_away(), [&](ProcessGroups& groups, int report) {
    ASSERT_NO_FATAL_FAILURE(start_held(groups, m + ".1", report));
    ChildOptions options;
    options.argv = {"sh", "-c",
                    "setsid sleep " + m + ".2 & read go; kill -KILL $PPID; exec sleep " + m + ".3 >/dev/null 2>&1"};
    options.stdin_pipe = true;
    auto* child = spawn_ok(options, groups).release();  // ends with the program
    ASSERT_TRUE(child);
    const auto shell = read_process(child->pid());
    ASSERT_TRUE(shell);
    ASSERT_TRUE(child->take_stdin().write_all("go\n"));
    for (auto now = read_process(shell->ppid); now && now->state != 'Z'; now = read_process(shell->ppid)) {
      std::this_thread::sleep_for(1ms);
    }
    for (const char* which : {".2", ".3"}) {
      ASSERT_TRUE(test::wait_marker_seen(std::string("sleep\0", 6) + m + which)) << which;
    }
  });
  ASSERT_TRUE(exited_zero(ended.status)) << "exit status " << ended.status;
  EXPECT_TRUE(ended.gone) << "what the reaper that ended early left outlived the program";
}

// A held reaper that its tree kills as a second end looks at it (here
// between the look and the rounds) leaves its tree to this program: the
// rounds find nothing below it, and the second end ends what it left
// before it returns. Another held reaper keeps the first end waiting.
TEST(ProcessGroups, ASecondEndEndsWhatAHeldReaperKilledAsItLooksLeft) {
  const std::string m = marker();
  const KillsMarked escaped{m + "."};
  int held[2];
  ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
  auto options = watcher_away();
  options.second_end_rounds = [&held, killed = 0](int reaper) mutable {
    if (killed == 0 && ::read(held[0], &killed, sizeof killed) != sizeof killed) killed = -1;
    if (reaper != killed) return;
    ::kill(reaper, SIGKILL);
    // A child of the program, not reaped: its id is its own.
    for (auto now = read_process(reaper); now && now->state != 'Z'; now = read_process(reaper)) {
      std::this_thread::sleep_for(1ms);
    }
  };
  const auto ended = end_program_twice(m + ".", options, [&](ProcessGroups& groups, int report) {
    ASSERT_NO_FATAL_FAILURE(start_held(groups, m + ".1", report));
    auto* killed = new TracedFromOutside;  // ends with the program
    ASSERT_NO_FATAL_FAILURE(start_traced_from_outside(groups, m + ".2", *killed));
    ASSERT_EQ(::write(report, &killed->tracer_pid, sizeof(int)), static_cast<ssize_t>(sizeof(int)));
    ASSERT_EQ(::write(held[1], &killed->reaper, sizeof(int)), static_cast<ssize_t>(sizeof(int)));
  });
  ::close(held[0]);
  ::close(held[1]);
  ASSERT_TRUE(exited_zero(ended.status)) << "exit status " << ended.status;
  EXPECT_TRUE(ended.gone) << "what the reaper killed as the end looked left outlived the program";
}

// A tree that stops its reaper again and again while a second end kills
// it may leave the reaper stopped: the second end lets it go on once its
// rounds found none of the tree alive, so that the reaper ends after the
// program rather than stay stopped for good with its tree's ends.
TEST(ProcessGroups, ASecondEndLeavesNoReaperStopped) {
  const std::string m = marker();
  const KillsMarked escaped{m + "."};
  int reaper_of[2];
  ASSERT_EQ(::pipe2(reaper_of, O_CLOEXEC), 0);
  const auto ended = end_program_twice(m + ".", watcher_away(), [&](ProcessGroups& groups, int) {
    // Eight that stop it, so that one is still there as the rounds kill the others.
    auto [child, line] =
        start_shell(groups, "for i in 1 2 3 4 5 6 7 8; do setsid sh -c \"while :; do kill -STOP $PPID; done # " + m +
                                ".1\" & done; setsid sleep " + m + ".2 & echo up; exec sleep " + m + ".3");
    ASSERT_TRUE(child);
    ASSERT_EQ(line, "up");
    const auto shell = read_process(child->pid());
    ASSERT_TRUE(shell);
    ASSERT_EQ(::write(reaper_of[1], &shell->ppid, sizeof(int)), static_cast<ssize_t>(sizeof(int)));
    (void)child.release();  // ends with the program
  });
  ::close(reaper_of[1]);
  int reaper = 0;
  const bool told = ::read(reaper_of[0], &reaper, sizeof reaper) == sizeof reaper;
  ::close(reaper_of[0]);
  ASSERT_TRUE(exited_zero(ended.status)) << "exit status " << ended.status;
  EXPECT_TRUE(ended.gone) << "the tree outlived the program";
  ASSERT_TRUE(told);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::optional<ProcessEntry> now;
  while ((now = read_process(reaper)) && now->alive && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (now && now->alive) ::kill(reaper, SIGKILL);
  EXPECT_FALSE(now && now->alive) << "the reaper stayed, state " << now->state;
}

// The watcher that found a reaper ended early (killed by its tree) ends
// what it left once it has let go of the registry: an end that comes then,
// and the program's end right after it, does not take that for done.
TEST(ProcessGroups, AnEndDoesNotLeaveToTheWatcherWhatAReaperThatEndedEarlyLeft) {
  const std::string m = marker();
  const KillsMarked escaped{m + "."};
  const pid_t app = ::fork();
  if (app == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);  // as in end_program_twice
    std::atomic<ProcessGroups*> ending = nullptr;
    ProcessGroupsOptions options;
    options.watcher_ends_orphans = [&ending] {
      if (ProcessGroups* groups = ending) {
        groups->kill_all();
        ::_exit(0);  // as the program's end does
      }
    };
    ProcessGroups groups(options);
    ChildOptions child_options;
    child_options.argv = {"sh", "-c", "setsid sleep " + m + ".1 & read go; kill -KILL $PPID; exec sleep " + m + ".2"};
    child_options.stdin_pipe = true;
    auto child = spawn_ok(child_options, groups);
    if (!child || !test::wait_marker_seen(std::string("sleep\0", 6) + m + ".1")) ::_exit(2);
    ending = &groups;
    if (!child->take_stdin().write_all("go\n")) ::_exit(4);
    for (;;) ::pause();
  }
  ASSERT_GT(app, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  const bool gone = test::wait_marker_gone(m + ".", 30s);
  ASSERT_TRUE(exited_zero(status)) << "exit status " << status;
  EXPECT_TRUE(gone) << "what the reaper that ended early left outlived the program";
}

// Drops the right to trace any process from the calling thread and from
// what it starts from now on (capabilities are a thread's own).
void drop_trace_right() {
  ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0), 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  const auto bit = 1u << CAP_SYS_PTRACE;
  data[0].effective &= ~bit;
  data[0].permitted &= ~bit;
  data[0].inheritable &= ~bit;
  ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

// A process of the tree runs as its reaper's user, with its rights, yet can
// neither trace the reaper nor take its descriptors (through /proc or
// pidfd_getfd) without the right to trace any process.
TEST(ChildProcess, TheTreeCannotReachIntoItsReaper) {
  ProcessGroups groups;
  std::unique_ptr<ChildProcess> child;
  std::string line;
  std::thread([&] {
    drop_trace_right();
    std::tie(child, line) = start_shell(groups,
                                        "exec python3 -c 'import ctypes, os\n"
                                        "libc = ctypes.CDLL(None, use_errno=True)\n"
                                        "reaper = os.getppid()\n"
                                        "def opened(path):\n"
                                        "  try:\n"
                                        "    os.close(os.open(path, os.O_WRONLY))\n"
                                        "    return \"opened\"\n"
                                        "  except OSError as e:\n"
                                        "    return os.strerror(e.errno)\n"
                                        "pidfd = libc.syscall(434, reaper, 0)\n"
                                        "taken = libc.syscall(438, pidfd, 4, 0)\n"
                                        "taken_error = os.strerror(ctypes.get_errno())\n"
                                        "traced = libc.ptrace(16, reaper, 0, 0)\n"
                                        "traced_error = os.strerror(ctypes.get_errno())\n"
                                        "print(opened(f\"/proc/{reaper}/fd/4\"), taken, taken_error, traced, "
                                        "traced_error, sep=\"|\")'");
  }).join();
  ASSERT_TRUE(child);
  EXPECT_EQ(line, "Permission denied|-1|Operation not permitted|-1|Operation not permitted");
}

// Fork bombs held by a limit on processes, whose processes fork as fast as
// the limit lets them, each leaving its session or not: the kill
// ends every one of them, however fast a freed process id is taken again.
TEST(ChildProcess, AKillEndsAForkBombHeldByALimit) {
  constexpr long cap = 128;
  const struct {
    std::string name;
    std::string bomb;
  } bombs[] = {
      {"one group", "perl -e 'fork while 1'"},
      {"a session each", "perl -MPOSIX -e 'while (1) { POSIX::setsid() if fork == 0 }'"},
      {"a session each, each exec'd and gone",
       "B='setsid -f sh -c \"$B\"; setsid -f sh -c \"$B\"'; export B; eval \"$B\"; sleep 1000"},
  };
  for (const auto& b : bombs) {
    SCOPED_TRACE(b.name);
    // Outlives the child: whatever the kill leaves is killed under the limit.
    std::optional<test::PidsLimit> limit;
    ProcessGroups groups;
    ChildOptions options;
    options.argv = {"sh", "-c", "read go; " + b.bomb};
    options.stdin_pipe = true;
    auto child = spawn_ok(options, groups);
    ASSERT_TRUE(child);
    limit.emplace(child->pid(), cap);
    if (!limit->ok()) GTEST_SKIP() << "no pids cgroup here";
    Pipe in = child->take_stdin();
    ASSERT_TRUE(in.write_all("go\n"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (limit->current() < cap - 8 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(limit->current(), cap - 8);
    child.reset();
    EXPECT_EQ(limit->current(), 0);
  }
}

// A process of the tree that forks anew and ends, faster than a kill round
// looks at it, while the tree kills its reaper: its generations come to this
// program, which ends them all the same and reaps what ended (under a limit
// on processes, so that the ended ones kept meanwhile cannot load the
// machine).
TEST(ChildProcess, AProcessThatForksAnewWithoutEndIsEndedWhenItsReaperIsKilled) {
  constexpr long cap = 1000;
  ProcessGroups groups;
  std::optional<test::PidsLimit> limit;
  ChildOptions options;
  options.argv = {"sh", "-c",
                  std::string("read go; ") + VEXLO_HOPPER_PATH + " & sleep 0.3; kill -KILL $PPID; sleep 1000"};
  options.stdin_pipe = true;
  auto child = spawn_ok(options, groups);
  ASSERT_TRUE(child);
  limit.emplace(child->pid(), cap);
  if (!limit->ok()) GTEST_SKIP() << "no pids cgroup here";
  Pipe in = child->take_stdin();
  ASSERT_TRUE(in.write_all("go\n"));
  const auto status = child->wait_for(60s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->reaper_ended);
  EXPECT_FALSE(child->tree_alive());
  EXPECT_EQ(limit->current(), 0);
}

TEST(ProcessGroups, KillAllEndsEveryRegisteredGroupAndRefusesNewOnes) {
  ProcessGroups groups;
  const std::string script = "sleep 1000 & echo $!; sleep 1000";
  auto first = start_shell(groups, script);
  auto second = start_shell(groups, script);
  ASSERT_TRUE(first.first && second.first);
  ASSERT_FALSE(first.second.empty() || second.second.empty());
  groups.kill_all();
  EXPECT_TRUE(wait_group_gone(first.first->pid()));
  EXPECT_TRUE(wait_group_gone(second.first->pid()));

  ChildOptions options;
  options.argv = {"true"};
  auto late = ChildProcess::spawn(options, groups);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, ECANCELED);
}

}  // namespace
}  // namespace vexlo::platform
