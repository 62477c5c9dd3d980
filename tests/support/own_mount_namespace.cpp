/*
 * Runs a callback in a forked child that first takes a mount namespace of its own, with every
 * mount private, so nothing it mounts reaches the parent; the parent turns the child's exit status
 * into the answer.
 */
#include "support/own_mount_namespace.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::test {

std::optional<int> in_own_mount_namespace(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "cannot start a child";
    return std::nullopt;
  }
  if (child == 0) {
    // Recursive MS_PRIVATE stops mounts propagating to peer namespaces.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(no_namespace);
    }
    ::_exit(work());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child did not end by itself (status " << status << ")";
    return -1;
  }
  // A callback answering 2 is also read as no namespace.
  if (WEXITSTATUS(status) == no_namespace) return std::nullopt;
  return WEXITSTATUS(status);
}

bool cover_proc() { return ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0; }

}  // namespace vexlo::test
