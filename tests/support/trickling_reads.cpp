#include "support/trickling_reads.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "support/wrapped_calls.h"

namespace vexlo::test {
namespace {

std::mutex trickle_mutex;
std::string trickle_name;
std::function<void()> trickle_after_first;
int trickle_reads = 0;
// Set while a TricklingReads lives: every other read takes no lock.
std::atomic<bool> trickling{false};

// Whether a read of `fd` is one of the trickling file's.
bool trickles(int fd) {
  if (!trickling.load()) return false;
  const std::string path = name_of_fd(fd);
  const std::size_t slash = path.rfind('/');
  std::lock_guard lock(trickle_mutex);
  return !trickle_name.empty() && path.substr(slash == std::string::npos ? 0 : slash + 1) == trickle_name;
}

// Counts a read of the trickling file; runs its action after the first.
void count_read() {
  std::function<void()> action;
  {
    std::lock_guard lock(trickle_mutex);
    if (++trickle_reads == 1) action = std::move(trickle_after_first);
  }
  if (action) action();
}

}  // namespace

TricklingReads::TricklingReads(std::string file_name, std::function<void()> after_first) {
  std::lock_guard lock(trickle_mutex);
  trickle_name = std::move(file_name);
  trickle_after_first = std::move(after_first);
  trickle_reads = 0;
  trickling = true;
}

TricklingReads::~TricklingReads() {
  std::lock_guard lock(trickle_mutex);
  trickling = false;
  trickle_name.clear();
  trickle_after_first = nullptr;
}

int TricklingReads::reads() const {
  std::lock_guard lock(trickle_mutex);
  return trickle_reads;
}

}  // namespace vexlo::test

extern "C" ssize_t read(int fd, void* data, size_t size) {
  static const auto system_read = vexlo::test::next<ssize_t (*)(int, void*, size_t)>("read");
  if (!vexlo::test::trickles(fd)) return system_read(fd, data, size);
  const ssize_t n = system_read(fd, data, std::min<size_t>(size, 1));
  vexlo::test::count_read();
  return n;
}
