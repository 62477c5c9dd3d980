#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace vexlo::platform
