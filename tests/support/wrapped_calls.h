#pragma once
// For the test programs' own wrappers of C library calls (failing calls,
// planned write steps): the wrapped function itself, and the name a
// descriptor was opened under.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vexlo::test {

// The C library's own function of that name.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The name of the open file `fd`, from the system's own record of it; empty
// when it cannot be read.
inline std::string name_of_fd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace vexlo::test
