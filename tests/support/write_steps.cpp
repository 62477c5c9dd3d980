/*
 * Keeps one planned write step and one hold on opens in file-wide state, set and cleared by
 * BeforeWriteStep, HeldOpens and RenamesWithoutFlags for their lifetimes. The renameat, renameat2,
 * realpath, linkat and unlinkat wrappers here, and the fsync, open and rename wrappers that call
 * before_fsync, before_open and before_rename, check that state first and then pass on to the C
 * library's own function found through next. before() matches a step and name part against the
 * plan and runs the action at most once, outside the lock, so the action may itself make wrapped
 * calls.
 */
#include "support/write_steps.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "support/wrapped_calls.h"

namespace vexlo::test {
namespace {

// The single plan. `ran` turns true on the first matching call, and later matches run nothing
// until a new BeforeWriteStep replaces the whole struct.
struct Planned {
  WriteStep step = WriteStep::sync;
  std::string name_part;
  std::function<void()> action;
  bool ran = false;
};

std::mutex plan_mutex;
Planned plan;
// Set while something is planned: every other call takes no lock (a child
// forked while another thread held it could wait forever).
std::atomic<bool> armed{false};
// no_flags makes renameat2 with nonzero flags fail with EINVAL. no_links makes linkat fail with
// EPERM.
std::atomic<bool> no_flags{false};
std::atomic<bool> no_links{false};

// held_mutex guards held_part and held_waiting. held_changed is notified on every change, because
// both waiting opens and the HeldOpens destructor wait on it.
std::mutex held_mutex;
std::condition_variable held_changed;
std::string held_part;
int held_waiting = 0;
std::atomic<bool> holding{false};

// Waits while opens of `path` are held.
void hold_open(const char* path) {
  if (!holding.load()) return;
  std::unique_lock lock(held_mutex);
  // The check is repeated under the lock because release() may have run after the fast check.
  // Unlike before(), the whole path is searched.
  if (!holding.load() || std::string_view(path).find(held_part) == std::string_view::npos) return;
  // Counting in before waiting lets waiting() report this open while it is blocked.
  ++held_waiting;
  held_changed.notify_all();
  held_changed.wait(lock, [] { return !holding.load(); });
  --held_waiting;
  held_changed.notify_all();
}

// Runs the planned action when `step` of a file named `name` is due.
void before(WriteStep step, const std::string& name) {
  if (!armed.load()) return;
  std::function<void()> action;
  {
    std::lock_guard lock(plan_mutex);
    if (plan.ran || plan.step != step) return;
    // Only the part after the last slash is searched. For "/tmp/a/x.tmp" with part "a", the search
    // starts at "x.tmp", so a match in a directory name does not count. A name with no slash is
    // searched whole.
    const std::size_t slash = name.rfind('/');
    if (name.find(plan.name_part, slash == std::string::npos ? 0 : slash + 1) == std::string::npos) return;
    // The plan is marked and copied under the lock but run after the lock is dropped. A wrapped
    // call made by the action can then re-enter before() without deadlock, and it sees ran.
    plan.ran = true;
    action = plan.action;
  }
  action();
}

}  // namespace

BeforeWriteStep::BeforeWriteStep(WriteStep step, std::string name_part, std::function<void()> action) {
  std::lock_guard lock(plan_mutex);
  // Any earlier plan is replaced whole, with ran reset to false.
  plan = {step, std::move(name_part), std::move(action), false};
  armed = true;
}

BeforeWriteStep::~BeforeWriteStep() {
  std::lock_guard lock(plan_mutex);
  plan = {};
  armed = false;
}

bool BeforeWriteStep::ran() const {
  std::lock_guard lock(plan_mutex);
  return plan.ran;
}

HeldOpens::HeldOpens(std::string name_part) {
  std::lock_guard lock(held_mutex);
  held_part = std::move(name_part);
  holding = true;
}

// Lets every held open go, then waits until each has left hold_open, so none still uses the held
// state after this object is gone.
HeldOpens::~HeldOpens() {
  release();
  std::unique_lock lock(held_mutex);
  held_changed.wait(lock, [] { return held_waiting == 0; });
}

int HeldOpens::waiting() const {
  std::lock_guard lock(held_mutex);
  return held_waiting;
}

void HeldOpens::release() {
  std::lock_guard lock(held_mutex);
  holding = false;
  held_changed.notify_all();
}

RenamesWithoutFlags::RenamesWithoutFlags(bool links) {
  no_flags = true;
  no_links = !links;
}
RenamesWithoutFlags::~RenamesWithoutFlags() {
  no_flags = false;
  no_links = false;
}

}  // namespace vexlo::test

using vexlo::test::WriteStep;

// This test program's fsync lives with the failing calls (failing_opens.cpp),
// which runs this first.
void vexlo::test::before_fsync(int fd) {
  // A readlink is only paid for when a plan is armed.
  if (armed.load()) before(WriteStep::sync, name_of_fd(fd));
}

void vexlo::test::before_open(const char* path) {
  // The hold applies even with no plan armed, and it comes before any planned open action.
  if (path != nullptr) hold_open(path);
  if (armed.load() && path != nullptr) before(WriteStep::open, path);
}

void vexlo::test::before_rename(const char* path) {
  if (armed.load() && path != nullptr) before(WriteStep::put_in_place, path);
}

extern "C" int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
  // The system function is looked up once, on the first call.
  static const auto system_renameat = vexlo::test::next<int (*)(int, const char*, int, const char*)>("renameat");
  // A renameat is reported as both rename and plain_rename. Whichever step is planned, ran keeps
  // the action to one run.
  vexlo::test::before(WriteStep::rename, old_name);
  vexlo::test::before(WriteStep::plain_rename, old_name);
  return system_renameat(old_dir, old_name, new_dir, new_name);
}

extern "C" int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name, unsigned flags) {
  static const auto system_renameat2 =
      vexlo::test::next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  // The step is reported before any refusal, so the action runs even when EINVAL follows. Calls
  // with flags 0 always reach the system.
  vexlo::test::before(WriteStep::rename, old_name);
  if (flags != 0 && vexlo::test::no_flags.load()) {
    errno = EINVAL;
    return -1;
  }
  return system_renameat2(old_dir, old_name, new_dir, new_name, flags);
}

extern "C" char* realpath(const char* path, char* resolved) {
  static const auto system_realpath = vexlo::test::next<char* (*)(const char*, char*)>("realpath");
  // A null path is passed on without reporting a step.
  if (path != nullptr) vexlo::test::before(WriteStep::resolve, path);
  return system_realpath(path, resolved);
}

extern "C" int linkat(int old_dir, const char* old_name, int new_dir, const char* new_name, int flags) {
  static const auto system_linkat = vexlo::test::next<int (*)(int, const char*, int, const char*, int)>("linkat");
  // As with renameat2, the link step's action runs before the EPERM refusal.
  vexlo::test::before(WriteStep::link, old_name);
  if (vexlo::test::no_links.load()) {
    errno = EPERM;
    return -1;
  }
  return system_linkat(old_dir, old_name, new_dir, new_name, flags);
}

extern "C" int unlinkat(int dir, const char* name, int flags) {
  static const auto system_unlinkat = vexlo::test::next<int (*)(int, const char*, int)>("unlinkat");
  vexlo::test::before(WriteStep::remove, name);
  return system_unlinkat(dir, name, flags);
}
