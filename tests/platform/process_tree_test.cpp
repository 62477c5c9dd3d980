#include "platform/process/process_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace vexlo::platform {
namespace {

std::vector<int> pids_of(const std::vector<ProcessEntry>& entries) {
  std::vector<int> pids;
  for (const auto& entry : entries) pids.push_back(entry.pid);
  return pids;
}

TEST(ProcessTree, DescendantsComeAfterTheirParentsAndALoopIsTakenOnce) {
  const std::vector<ProcessEntry> all = {
      {10, 1, 10, 10, true},
      {11, 10, 11, 11, true},
      {12, 11, 11, 11, false},
      {13, 10, 13, 13, true},
      {20, 1, 20, 20, true},
      // A list read while ids were taken over may name one twice, in a loop.
      {30, 1, 30, 30, true},
      {31, 30, 30, 30, true},
      {32, 31, 30, 30, true},
      {31, 32, 30, 30, true},
  };
  auto below = pids_of(descendants_of(all, 10));
  ASSERT_EQ(below.size(), 3u);
  const auto at = [&](int pid) { return std::find(below.begin(), below.end(), pid) - below.begin(); };
  EXPECT_LT(at(11), at(12));
  EXPECT_NE(at(13), 3);
  EXPECT_EQ(pids_of(descendants_of(all, 20)), std::vector<int>{});
  EXPECT_EQ(pids_of(descendants_of(all, 30)), (std::vector<int>{31, 32}));
}

TEST(ProcessTree, ThisProcessIsListedAsItIs) {
  const auto self = read_process(static_cast<int>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->alive);
  EXPECT_EQ(self->ppid, static_cast<int>(::getppid()));
  EXPECT_EQ(self->pgrp, static_cast<int>(::getpgrp()));
  EXPECT_EQ(self->session, static_cast<int>(::getsid(0)));
  const auto all = list_processes();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const ProcessEntry& e) { return e.pid == ::getpid(); }));
}

// A child of this process that forks a grandchild and waits for it, then
// ends with the number of the signal that ended the grandchild.
struct ChildAndGrandchild {
  pid_t child = -1;
  pid_t grandchild = -1;
  int grandchild_fd = -1;

  ChildAndGrandchild() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    child = ::fork();
    if (child == 0) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (;;) ::pause();
      }
      (void)!::write(fds[1], &pid, sizeof pid);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0) {
      }
      ::_exit(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    ::close(fds[1]);
    if (child > 0 && ::read(fds[0], &grandchild, sizeof grandchild) != static_cast<ssize_t>(sizeof grandchild)) {
      grandchild = -1;
    }
    ::close(fds[0]);
    // Held from while the child waits for it: the id cannot pass on before.
    if (grandchild > 0) grandchild_fd = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
  }
  ~ChildAndGrandchild() {
    if (grandchild_fd >= 0) {
      ::syscall(SYS_pidfd_send_signal, grandchild_fd, SIGKILL, nullptr, 0);
      ::close(grandchild_fd);
    }
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  // How the child ended: the signal that ended it, or minus its exit code
  // (the signal that ended the grandchild).
  int end() {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 0;
    child = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
  }
};

// Between the listing and the kill, a process id may pass to another
// process: each process is read again through a pidfd, and signalled only
// while its parent is still one of the tree's.
TEST(ProcessTree, AKillSignalsOnlyProcessesWhoseParentIsStillOfTheTree) {
  const int self = static_cast<int>(::getpid());
  {
    // The listing, read before, has the grandchild's id as this process's
    // child; the process that has it now is another's.
    ChildAndGrandchild pair;
    ASSERT_GT(pair.grandchild, 0);
    EXPECT_EQ(kill_descendants(self, {{pair.grandchild, self, pair.grandchild, pair.grandchild, true}}), 1u);
    ASSERT_EQ(::kill(pair.grandchild, SIGTERM), 0);
    EXPECT_EQ(pair.end(), -SIGTERM);  // not killed before
  }
  {
    // The listing as it is: both go.
    ChildAndGrandchild pair;
    ASSERT_GT(pair.grandchild, 0);
    EXPECT_EQ(kill_descendants(self, {{pair.child, self, pair.child, self, true},
                                      {pair.grandchild, pair.child, pair.child, self, true}}),
              2u);
    EXPECT_EQ(pair.end(), SIGKILL);
  }
}

}  // namespace
}  // namespace vexlo::platform
