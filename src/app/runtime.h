#pragma once
// The asynchronous runtime: a task pool for asynchronous commands and a
// blocking pool for their long file, process and network work. Both grow
// when every thread is busy, so calls that wait long never starve others, up
// to a cap; a pool that is full, or whose new thread the system refuses,
// refuses the job with a message instead.
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "app/command.h"

namespace vexlo {

// Starts a detached thread running `body`; throws std::system_error when the
// system refuses one. Tests pass their own.
using ThreadStarter = std::function<void(std::function<void()> body)>;
void start_detached_thread(std::function<void()> body);

inline constexpr std::size_t max_task_threads = 256;
inline constexpr std::size_t max_blocking_threads = 64;
// Jobs that wait on outside servers (the tool calls of MCP servers, which may
// hold a call for minutes) hold at most this many of the blocking pool's
// threads together, so that the file tools, the stores and the screens'
// own commands always find one.
inline constexpr std::size_t max_outside_jobs = 48;
static_assert(max_outside_jobs < max_blocking_threads);
// The refusal of a full pool; {} is its number of threads.
inline constexpr std::string_view pool_full_message =
    "Aynı anda çalışabilecek iş sayısına ({}) ulaşıldı; biri bitince yeniden deneyin.";

class ThreadPool {
 public:
  // `max_outside`: how many threads the jobs given to submit_outside may hold
  // together (by default as many as the pool has).
  explicit ThreadPool(std::size_t max_threads, ThreadStarter start = start_detached_thread,
                      std::size_t max_outside = std::numeric_limits<std::size_t>::max());
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `job` on an idle thread, or on a new one. When all `max_threads`
  // are busy the job is refused with pool_full_message, and when the system
  // refuses a new thread with "İç hata: " and the system's text; a refused
  // job is dropped without running.
  std::expected<void, std::string> submit(std::function<void()> job);
  // The same for a job that waits on an outside server. It counts among the
  // outside jobs from now until it has run; when `max_outside` of them are
  // counted it is refused with `outside_full`.
  std::expected<void, std::string> submit_outside(std::function<void()> job, std::string_view outside_full);

  struct Job {
    std::function<void()> run;
    bool outside = false;
  };
  struct Shared;

 private:
  std::expected<void, std::string> submit_job(Job job, std::string_view outside_full);

  std::shared_ptr<Shared> shared_;
  ThreadStarter start_;
};

struct RuntimeLimits {
  std::size_t task_threads = max_task_threads;
  std::size_t blocking_threads = max_blocking_threads;
  ThreadStarter start = start_detached_thread;
  std::size_t outside_jobs = max_outside_jobs;
};

class Runtime {
 public:
  explicit Runtime(RuntimeLimits limits = {});

  // Runs `task` on the task pool; the pool's refusal when it cannot (the
  // task has not run then, and the caller answers for it).
  std::expected<void, std::string> spawn(std::function<void()> task) { return tasks_.submit(std::move(task)); }

  // Runs `body` as one job on the blocking pool and waits for it. A body that
  // throws answers "İç hata: " followed by what it threw; a refused job
  // answers the pool's refusal.
  CommandResult run_blocking(std::function<CommandResult()> body);
  // The same for a body that waits on an outside server: such bodies hold at
  // most `outside_jobs` threads of the blocking pool together; past that the
  // body is refused at once with `busy`, without taking a thread.
  CommandResult run_outside(std::function<CommandResult()> body, std::string_view busy);

 private:
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace vexlo
