/*
 * Reaps every child until waitpid reports none left, keeping the exit code of `program` (128 plus
 * its signal), then exits with that code.
 */
#include "platform/process/keeper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vexlo::platform {

void keep_until_all_ended(int program) {
  int code = 0;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ended == program) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::_exit(code);
}

}  // namespace vexlo::platform
