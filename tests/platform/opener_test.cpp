#include "platform/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/process/orphans.h"
#include "platform/process/process_tree.h"
#include "support/driver_process.h"
#include "support/pids_limit.h"
#include "support/test_env.h"

extern char** environ;

namespace vexlo::platform {
namespace {

using namespace std::chrono_literals;

// Set in the fresh process the test starts, where GIO reads the handler set
// up for it (a process reads its desktop entries once).
constexpr const char* child_mark = "VEXLO_OPENER_TEST_LOG";

// Runs the test `name` again in a fresh process whose default browser is
// the URL recorder, recording into `log`, with `extra` in its environment;
// true when it passed.
bool passes_with_the_recorder(const std::string& name, const std::string& log, const test::TempDir& dir,
                              const std::vector<std::string>& extra = {}, const std::string& handler = {}) {
  const std::string recorder = std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures/url_recorder.py";
  if (std::system(("python3 '" + recorder + "' install '" + (dir / "data").string() + "' '" +
                   (dir / "config").string() + "' '" + log + "'")
                      .c_str()) != 0) {
    return false;
  }
  if (!handler.empty()) {
    // Another program in the recorder's place.
    test::write_file(dir / "data" / "applications" / "vexlo-url-recorder.desktop",
                     "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + handler +
                         " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  }
  std::vector<std::string> set = {"XDG_DATA_HOME=" + (dir / "data").string(),
                                  "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                  "XDG_DATA_DIRS=" + (dir / "none").string(), std::string(child_mark) + "=" + log};
  set.insert(set.end(), extra.begin(), extra.end());
  std::vector<std::string> env = test::child_env(set);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=Opener." + name;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens `uri` in the fresh process, whose recorder leaves a daemon
// (VEXLO_URL_RECORDER_DAEMON), and waits until `deadline` for the daemon's
// process id, put in `daemon`.
void open_leaving_a_daemon(const std::string& uri, std::chrono::steady_clock::time_point deadline, int& daemon) {
  const std::string pid_file = std::getenv("VEXLO_URL_RECORDER_DAEMON");
  ASSERT_TRUE(open_default_uri(uri));
  while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(pid_file)) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(pid_file)) << "the handler left no daemon";
  daemon = std::stoi(test::read_file(pid_file));
}

// The handler of an opened link runs as this program's child and is reaped
// when it ends, also while this program takes in orphans (as it does once a
// command has run): nothing of it stays behind as a zombie.
TEST(Opener, AHandlerIsReapedWhenItEndsWhileOrphansComeHere) {
  if (const char* log = std::getenv(child_mark)) {
    take_in_orphans();
    ASSERT_TRUE(open_default_uri("https://example.com/guide"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool recorded = false;
    while (std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      recorded = std::filesystem::exists(log) && test::read_file(log) == "\"https://example.com/guide\"\n";
      if (recorded && own_children().empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    // The handler has ended and is reaped: nothing of it is left here.
    EXPECT_TRUE(recorded);
    EXPECT_EQ(own_children(), std::vector<int>{});
    return;
  }
  test::TempDir dir;
  EXPECT_TRUE(
      passes_with_the_recorder("AHandlerIsReapedWhenItEndsWhileOrphansComeHere", (dir / "opened.log").string(), dir))
      << "the fresh process failed";
}

// What the opened program leaves running (a daemon a browser starts, in a
// session of its own) is the user's, not of a command's tree: it never
// comes to this program as an orphan, so the end of a tree's orphans (here
// of every one started since this program began) leaves it running.
TEST(Opener, WhatTheOpenedProgramLeavesRunningIsNeverEndedAsAnOrphanHere) {
  if (std::getenv(child_mark) != nullptr) {
    take_in_orphans();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int daemon = 0;
    ASSERT_NO_FATAL_FAILURE(open_leaving_a_daemon("https://example.com/daemon", deadline, daemon));
    end_orphans(0);
    const auto after = read_process(daemon);
    EXPECT_TRUE(after && after->alive) << "the handler's daemon was ended";
    ::kill(daemon, SIGKILL);
    // Its keeper ends with it, and is reaped.
    while (std::chrono::steady_clock::now() < deadline && !own_children().empty()) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(own_children(), std::vector<int>{});
    return;
  }
  test::TempDir dir;
  EXPECT_TRUE(passes_with_the_recorder("WhatTheOpenedProgramLeavesRunningIsNeverEndedAsAnOrphanHere",
                                       (dir / "opened.log").string(), dir,
                                       {"VEXLO_URL_RECORDER_DAEMON=" + (dir / "daemon.pid").string()}))
      << "the fresh process failed";
}

}  // namespace
// The keeper of an opened program may outlive this program for as long as
// the user's browser runs: it holds nothing of this program's (it is not a
// copy of it, its descriptors are /dev/null alone) and ends when asked to,
// as an ordinary process does (at the end of the user's session, say).
TEST(Opener, TheKeeperHoldsNothingOfThisProgramAndEndsWhenAsked) {
  if (std::getenv(child_mark) != nullptr) {
    // As the app: termination signals are caught, and orphans come here.
    handle_termination_signals([](int, void*) {}, nullptr);
    take_in_orphans();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int daemon = 0;
    ASSERT_NO_FATAL_FAILURE(open_leaving_a_daemon("https://example.com/keeper", deadline, daemon));
    const auto held = read_process(daemon);
    ASSERT_TRUE(held && held->alive);
    const int keeper = held->ppid;
    ASSERT_EQ(own_children(), std::vector<int>{keeper});
    const std::string proc = "/proc/" + std::to_string(keeper);
    EXPECT_NE(std::filesystem::read_symlink(proc + "/exe"), std::filesystem::read_symlink("/proc/self/exe"))
        << "the keeper is a copy of this program";
    std::vector<std::string> fds;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd")) {
      fds.push_back(fd.path().filename().string() + " " + std::filesystem::read_symlink(fd.path()).string());
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
    ASSERT_EQ(::kill(keeper, SIGTERM), 0);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline && !ended) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      ended = !read_process(keeper).has_value();
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ended) << "the keeper did not end when asked";
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    return;
  }
  test::TempDir dir;
  EXPECT_TRUE(passes_with_the_recorder("TheKeeperHoldsNothingOfThisProgramAndEndsWhenAsked",
                                       (dir / "opened.log").string(), dir,
                                       {"VEXLO_URL_RECORDER_DAEMON=" + (dir / "daemon.pid").string()}))
      << "the fresh process failed";
}

// In the fresh process: opens a link with signals ignored and blocked here
// and expects the opened program's record (written to `log`, line by line,
// by the shell itself) to show every signal at its default and none blocked.
// With `no_fork_left`, the system lets the launch make the program's process
// and no other, so that the program runs where no keeper of orphans could be
// forked for it.
void expect_the_opened_program_at_default_signals(const std::string& log, bool no_fork_left) {
  sigset_t held;
  sigemptyset(&held);
  for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGALRM}) {
    ::signal(sig, SIG_IGN);
    sigaddset(&held, sig);
  }
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  ignore_write_signals();
  handle_termination_signals([](int, void*) {}, nullptr);
  std::optional<test::PidsLimit> limit;
  if (no_fork_left) {
    // GIO's threads (the desktop entries' watch among them) are made first.
    g_object_unref(g_app_info_get_default_for_uri_scheme("https"));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    limit.emplace(::getpid());
    if (!limit->ok()) GTEST_SKIP() << "no pids cgroup here";
    ASSERT_TRUE(limit->cap(limit->current() + 1));
  }
  ASSERT_TRUE(open_default_uri("https://example.com/signals"));
  // The record is whole once its last line (SigIgn follows SigBlk) ends.
  const auto whole = [&] {
    const std::string seen = std::filesystem::exists(log) ? test::read_file(log) : std::string();
    const auto at = seen.find("SigIgn:\t");
    return at != std::string::npos && seen.find('\n', at) != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline && !whole()) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(whole());
  const std::string seen = test::read_file(log);
  const auto mask = [&](const std::string& key) {
    const auto at = seen.find(key + ":\t");
    return at == std::string::npos ? ~0ULL : std::stoull(seen.substr(at + key.size() + 2, 16), nullptr, 16);
  };
  const auto bit = [](int sig) { return 1ULL << (sig - 1); };
  EXPECT_EQ(mask("SigBlk"), 0ULL) << seen;
  EXPECT_EQ(mask("SigIgn") & (bit(SIGPIPE) | bit(SIGXFSZ) | bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP)), 0ULL) << seen;
  // Every one the C library lets a program set (it keeps the first two
  // real-time signals for its threads).
  EXPECT_EQ(mask("SigIgn") & ~(bit(SIGRTMIN - 2) | bit(SIGRTMIN - 1)), 0ULL) << seen;
  // The program reaped, so that the group holds this process alone when it
  // is taken down.
  const auto own_threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
  };
  while (limit && std::chrono::steady_clock::now() < deadline && limit->current() > own_threads()) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Runs the test `name` in a fresh process whose browser is a shell script
// that writes its own signals' lines of /proc into the log, reading them in
// the shell itself, with no fork on the way: a shell blocks every signal
// while it forks, and a child that read its status then saw them all
// blocked.
bool passes_with_the_signal_recorder(const std::string& name, const test::TempDir& dir) {
  const auto handler = dir / "handler.sh";
  test::write_file(handler,
                   "#!/bin/sh\nwhile IFS= read -r line; do case \"$line\" in Sig[BI][lg][kn]:*) printf '%s\\n' "
                   "\"$line\";; esac; done < /proc/$$/status > '" +
                       (dir / "signals").string() + "'\n");
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  return passes_with_the_recorder(name, (dir / "signals").string(), dir, {}, handler.string());
}

// The opened program starts with every signal at its default and none
// blocked, whatever this program ignores for its own writes (SIGPIPE,
// SIGXFSZ) or was started with ignored or blocked (a job its shell ran in
// the background ignores SIGINT and SIGQUIT, nohup SIGHUP): a browser that
// writes past its file-size limit ends as it would started from a menu, and
// one opened from an app started so still ends on a hang-up or a quit.
TEST(Opener, TheOpenedProgramGetsEverySignalAtItsDefault) {
  if (const char* log = std::getenv(child_mark)) return expect_the_opened_program_at_default_signals(log, false);
  test::TempDir dir;
  EXPECT_TRUE(passes_with_the_signal_recorder("TheOpenedProgramGetsEverySignalAtItsDefault", dir))
      << "the fresh process failed";
}

// The same where the system refuses the fork of the keeper of its orphans
// (a process limit reached): the program then runs in the launch's own
// child, and starts as it would otherwise.
TEST(Opener, TheOpenedProgramGetsEverySignalAtItsDefaultWhereNoKeeperCanBeForked) {
  if (const char* log = std::getenv(child_mark)) return expect_the_opened_program_at_default_signals(log, true);
  test::TempDir dir;
  EXPECT_TRUE(passes_with_the_signal_recorder("TheOpenedProgramGetsEverySignalAtItsDefaultWhereNoKeeperCanBeForked", dir))
      << "the fresh process failed";
}

}  // namespace vexlo::platform
