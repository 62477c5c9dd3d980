// A process that never stays itself: it forks, the parent ends at once and
// the child does the same, as fast as the system lets it (a fork that fails
// is tried again). Each generation leaves the one before as an ended process
// to its new parent, so the tests run it under a limit on processes only.
#include <unistd.h>

int main() {
  for (;;) {
    if (::fork() > 0) ::_exit(0);
  }
}
