#include "support/planned_reads.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <utility>

#include "support/wrapped_calls.h"

namespace vexlo::test {
namespace {

struct ReadPlan {
  std::string file_name;
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();  // given by one read
  std::function<void()> after_first;
  int passing = -1;  // reads that pass before the rest fail; < 0: all pass
  int error = 0;
  int reads = 0;
  int failed = 0;
};

std::mutex plan_mutex;
ReadPlan plan;
// Set while a plan lives: every other read takes no lock.
std::atomic<bool> planned{false};

void start_plan(ReadPlan next) {
  std::lock_guard lock(plan_mutex);
  plan = std::move(next);
  planned = true;
}

void end_plan() {
  std::lock_guard lock(plan_mutex);
  planned = false;
  plan = {};
}

// Whether a read of `fd` is one of the planned file's.
bool is_planned(int fd) {
  if (!planned.load()) return false;
  const std::string path = name_of_fd(fd);
  const std::size_t slash = path.rfind('/');
  std::lock_guard lock(plan_mutex);
  return !plan.file_name.empty() && path.substr(slash == std::string::npos ? 0 : slash + 1) == plan.file_name;
}

}  // namespace

TricklingReads::TricklingReads(std::string file_name, std::function<void()> after_first) {
  ReadPlan next;
  next.file_name = std::move(file_name);
  next.max_bytes = 1;
  next.after_first = std::move(after_first);
  start_plan(std::move(next));
}

TricklingReads::~TricklingReads() { end_plan(); }

int TricklingReads::reads() const {
  std::lock_guard lock(plan_mutex);
  return plan.reads;
}

FailingReads::FailingReads(std::string file_name, int error, int passing) {
  ReadPlan next;
  next.file_name = std::move(file_name);
  next.passing = passing;
  next.error = error;
  start_plan(std::move(next));
}

FailingReads::~FailingReads() { end_plan(); }

int FailingReads::failed() const {
  std::lock_guard lock(plan_mutex);
  return plan.failed;
}

namespace {

// One read of the planned file: counts it, and gives how many bytes it may
// give and the error it answers instead (0: none).
std::pair<std::size_t, int> planned_read() {
  std::lock_guard lock(plan_mutex);
  ++plan.reads;
  if (plan.passing >= 0 && plan.reads > plan.passing) {
    ++plan.failed;
    return {0, plan.error};
  }
  return {plan.max_bytes, 0};
}

// Runs the plan's action after its first read, once.
void after_planned_read() {
  std::function<void()> action;
  {
    std::lock_guard lock(plan_mutex);
    action = std::move(plan.after_first);
    plan.after_first = nullptr;
  }
  if (action) action();
}

}  // namespace
}  // namespace vexlo::test

extern "C" ssize_t read(int fd, void* data, size_t size) {
  static const auto system_read = vexlo::test::next<ssize_t (*)(int, void*, size_t)>("read");
  if (!vexlo::test::is_planned(fd)) return system_read(fd, data, size);
  const auto [max_bytes, error] = vexlo::test::planned_read();
  if (error != 0) {
    errno = error;
    return -1;
  }
  const ssize_t n = system_read(fd, data, std::min(size, max_bytes));
  vexlo::test::after_planned_read();
  return n;
}
