/*
 * Replaces posix_spawn and posix_spawnp here: each runs the step set by before_next_spawn, if
 * there is one, then the C library's own function, found with RTLD_NEXT. Only the first spawn
 * after a step is set takes it.
 */
#include "support/spawn_hook.h"

#include <dlfcn.h>
#include <spawn.h>

#include <mutex>

namespace vexlo::test {
namespace {

std::mutex step_mutex;
std::function<void()> next_step;

void run_next_step() {
  std::function<void()> step;
  {
    std::lock_guard lock(step_mutex);
    // Taking the step under the lock and running it after lets only one spawn get it, and lets the
    // step set a new step or start a process without waiting on the lock.
    step.swap(next_step);
  }
  if (step) step();
}

using SpawnFunction = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                              char* const*, char* const*);

// The C library's own function of that name.
SpawnFunction system_spawn(const char* name) { return reinterpret_cast<SpawnFunction>(::dlsym(RTLD_NEXT, name)); }

}  // namespace

void before_next_spawn(std::function<void()> step) {
  std::lock_guard lock(step_mutex);
  next_step = std::move(step);
}

}  // namespace vexlo::test

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  // Looked up once, on first use.
  static const auto spawn = vexlo::test::system_spawn("posix_spawn");
  vexlo::test::run_next_step();
  return spawn(pid, path, actions, attributes, argv, envp);
}

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const auto spawn = vexlo::test::system_spawn("posix_spawnp");
  vexlo::test::run_next_step();
  return spawn(pid, file, actions, attributes, argv, envp);
}
