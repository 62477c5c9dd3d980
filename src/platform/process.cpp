#include "platform/process.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace vexlo::platform {

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void handle_termination_signals(void (*on_signal)(int signal, void* context), void* context) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, on_signal, context] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) on_signal(sig, context);
    }
  }).detach();
}

void terminate_process(int code) { ::_exit(code); }

}  // namespace vexlo::platform
